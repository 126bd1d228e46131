#pragma once

#include <chrono>
#include <cstddef>
#include <cstdio>

namespace Velmora::Extra {

// Limits of the loopback server, all in one place. The server answers one
// request at a time, so each limit keeps one stuck client from holding it.
struct HttpServerOptions {
  // A request whose header (and body) has not fully arrived this long after
  // the connection was opened or the previous response ended is cut off.
  std::chrono::milliseconds headerTimeout{10'000};
  // A connection that sends nothing this long after it was opened or after
  // its previous response is closed (browsers keep idle connections open).
  std::chrono::milliseconds idleTimeout{5'000};
  // A client that takes no part of its response for this long is cut off.
  std::chrono::milliseconds sendStallTimeout{10'000};
  // Largest request header, in bytes; a larger one closes the connection.
  std::size_t headerLimit = 8 * 1024;
  // Largest request body that is read and discarded (the method is not examined).
  std::size_t bodyLimit = 1024 * 1024;
  // Where each request path is written as one line; flushed at most this long
  // after a line so that a busy server does not flush per request.
  std::FILE* pathOutput = stdout;
  std::chrono::milliseconds pathOutputFlushDelay{100};
};

}  // namespace Velmora::Extra
