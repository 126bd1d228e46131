#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace velmora::net {

// Checks the Content-Length headers of the answers a download receives, line
// by line as curl hands them over: every value of one answer (several
// headers, or a list in one) must be a plain number and all must agree, as
// curl follows only one of them. A status line begins a new answer (after a
// redirect, say). Pure; one thread at a time.
class ContentLengthHeaders {
 public:
  // One header line, its line break included or not.
  void Read(std::string_view line);
  // Whether the answer being received has conflicting or malformed lengths.
  bool Conflict() const { return conflict_; }

 private:
  std::optional<std::uint64_t> length_;
  bool conflict_ = false;
};

}  // namespace velmora::net
