#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string_view>

namespace velmora::server {

// One line of the access log for one answered request:
// "2024-01-02T15:04:05Z GET /p?q 200 1234 0.3ms", the time in UTC when the
// request was read, the target as sent, the body bytes sent and the time from
// the request to the end of its response; " (cut off)" follows when the
// response was not completed. Any thread; the caller keeps writes to one
// file on one thread.
class AccessLogLine {
 public:
  std::chrono::system_clock::time_point when;
  std::string_view method;
  std::string_view target;
  unsigned status = 0;
  std::uint64_t bodyBytes = 0;
  double milliseconds = 0;
  bool completed = true;

  void WriteTo(std::FILE* out) const;
};

}  // namespace velmora::server
