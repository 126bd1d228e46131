/*
 * Prints one request's log line to the given stream, with its time point broken down into UTC
 * fields.
 */
#include "server/AccessLogLine.h"

#include <fmt/format.h>

#include <ctime>

namespace velmora::server {

void AccessLogLine::WriteTo(std::FILE* out) const {
  const std::time_t time = std::chrono::system_clock::to_time_t(when);
  std::tm utc{};
  // gmtime_r fills this local rather than a buffer shared between threads.
  gmtime_r(&time, &utc);
  fmt::print(out, "{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z {} {} {} {} {:.1f}ms{}\n",
             utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
             method, target, status, bodyBytes, milliseconds, completed ? "" : " (cut off)");
}

}  // namespace velmora::server
