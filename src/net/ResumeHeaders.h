#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velmora::net {

// What a download's answer says about resuming it, read line by line as curl
// hands the headers over: its validator and its Content-Range. A status line
// begins a new answer (after a redirect, say). Pure; one thread at a time.
class ResumeHeaders {
 public:
  struct Range {
    std::uint64_t first = 0;
    std::uint64_t last = 0;
    std::optional<std::uint64_t> total;  // nullopt for "*"
  };

  // One header line, its line break included or not.
  void Read(std::string_view line);
  // The strong ETag (a weak "W/" one never names the same bytes), else the
  // Last-Modified date, else "".
  std::string Validator() const;
  // The answer's "bytes first-last/total", when it had a well-formed one.
  const std::optional<Range>& ContentRange() const { return range_; }

  // "bytes 5-9/10" → {5, 9, 10}; nullopt for anything else.
  static std::optional<Range> ParseContentRange(std::string_view value);

 private:
  std::string etag_;
  std::string lastModified_;
  std::optional<Range> range_;
};

}  // namespace velmora::net
