#pragma once

#include <cstdint>
#include <optional>

namespace velmora::net {

// One chunk of a download's progress. `received` counts body bytes taken so
// far, all of them already in the file; `announced` is the length the server
// announced, if any.
struct DownloadProgress {
  std::uint64_t received = 0;
  std::optional<std::uint64_t> announced;
  bool final = false;  // the report after the body has ended
};

}  // namespace velmora::net
