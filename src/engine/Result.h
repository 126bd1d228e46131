#pragma once

#include <ostream>
#include <string>
#include <string_view>
#include <utility>

namespace velmora::engine {

// How a step that crosses layers ended: success, or a failure naming the party
// that failed (the network, the disk, the archive, the browser, ...) beside a
// message fit to show. The message is the text callers show or log; the party
// tells a reader of the log or of a failing test where to look.
class Result {
 public:
  Result() = default;  // a success
  static Result Success() { return Result(); }
  static Result Failure(std::string_view party, std::string message) {
    return Result(std::string(party), std::move(message));
  }

  bool Ok() const { return !failed_; }
  explicit operator bool() const { return Ok(); }
  const std::string& Party() const { return party_; }
  const std::string& Message() const { return message_; }
  // "party: message", or "ok".
  std::string Describe() const { return failed_ ? party_ + ": " + message_ : "ok"; }

  friend std::ostream& operator<<(std::ostream& out, const Result& result) {
    return out << result.Describe();
  }

 private:
  Result(std::string party, std::string message)
      : failed_(true), party_(std::move(party)), message_(std::move(message)) {}

  bool failed_ = false;
  std::string party_;
  std::string message_;
};

}  // namespace velmora::engine
