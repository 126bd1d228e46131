#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "engine/Result.h"

namespace velmora::net {

// How a download ended.
struct DownloadResult {
  // Ok when the transfer ended without error with a 200 answer (the body may
  // still be empty). Otherwise the message is curl's ("network"), the file's
  // ("disk"), the answer's ("server": a status or lengths the client does
  // not take) or the client's own ("client").
  engine::Result outcome;
  std::uint64_t received = 0;
  std::optional<std::uint64_t> announced;
  long status = 0;  // of the last answer; 0 when none arrived
};

}  // namespace velmora::net
