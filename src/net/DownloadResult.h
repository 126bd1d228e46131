#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace velmora::net {

// How a download ended.
struct DownloadResult {
  // The transfer ended without error with a 200 answer (the body may still be empty).
  bool ok = false;
  std::string error;  // curl's, the file's or the client's message when !ok
  std::uint64_t received = 0;
  std::optional<std::uint64_t> announced;
  long status = 0;  // of the last answer; 0 when none arrived
};

}  // namespace velmora::net
