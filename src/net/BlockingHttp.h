#pragma once

#include <cstddef>
#include <limits>
#include <string>

#include "engine/Result.h"

namespace velmora::net {

struct BlockingResponse {
  // Ok when a response arrived and its body (up to the limit) was read;
  // otherwise curl's message, or why the URL was refused.
  engine::Result outcome;
  long status = 0;   // 0 when no response arrived
  std::string body;  // at most `maxBodyBytes` bytes
};

// Blocking GET requests on the calling thread, each on its own curl handle.
class BlockingHttp {
 public:
  // The client's default time-out for the whole request.
  static constexpr long kDefaultTimeoutSeconds = 30;

  // Any thread; never throws for network trouble (it is in the response). A
  // malformed URL is an error response too. HTTP error statuses are ordinary
  // responses here. Reading stops quietly after `maxBodyBytes`.
  static BlockingResponse Get(const std::string& url,
                              size_t maxBodyBytes = std::numeric_limits<size_t>::max(),
                              long timeoutSeconds = kDefaultTimeoutSeconds);
};

}  // namespace velmora::net
