#pragma once

#include <stdexcept>
#include <string>
#include <utility>

namespace velmora::backend {

// A JSON text that cannot become the record asked for: not JSON, not an
// object, or a member of the wrong kind. Names the record and, where one is
// to blame, the member (a path such as "gameList[1].version" for nested ones).
class RecordError : public std::runtime_error {
 public:
  RecordError(std::string record, std::string member, std::string detail)
      : std::runtime_error(Describe(record, member, detail)),
        record_(std::move(record)),
        member_(std::move(member)),
        detail_(std::move(detail)) {}

  const std::string& Record() const { return record_; }
  const std::string& Member() const { return member_; }  // "" when the whole text is at fault
  const std::string& Detail() const { return detail_; }

 private:
  static std::string Describe(const std::string& record, const std::string& member,
                              const std::string& detail) {
    std::string text = record;
    if (!member.empty()) text += ", member \"" + member + "\"";
    return text + ": " + detail;
  }

  std::string record_;
  std::string member_;
  std::string detail_;
};

}  // namespace velmora::backend
