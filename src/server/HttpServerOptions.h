#pragma once

#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/address_v4.hpp>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::server {

// Limits of the loopback server, all in one place. The server answers one
// request at a time, so each limit keeps one stuck client from holding it.
struct HttpServerOptions {
  // A request whose header (and body) has not fully arrived this long after
  // the connection was opened or the previous response ended is cut off.
  std::chrono::milliseconds headerTimeout{10'000};
  // A connection that sends nothing this long after it was opened or after
  // its previous response is closed (browsers keep idle connections open).
  std::chrono::milliseconds idleTimeout{5'000};
  // A response that makes no progress for this long is cut off, so a client
  // that never reads cannot hold the one serving slot.
  std::chrono::milliseconds sendStallTimeout{2'000};
  // After answering a request whose body was over the limit, the rest of the
  // body is read and dropped this long at most before the connection closes,
  // so that the answer is not lost to a reset.
  std::chrono::milliseconds lingerTimeout{2'000};
  // Largest request header, in bytes; a larger one closes the connection.
  std::size_t headerLimit = 8 * 1024;
  // Largest request body read (and dropped as it arrives: the method is not
  // examined); a request with a larger one is answered, then the connection closes.
  std::size_t bodyLimit = 1024 * 1024;
  // Where each request path is written as one line; flushed at most this long
  // after a line so that a busy server does not flush per request.
  std::FILE* pathOutput = stdout;
  std::chrono::milliseconds pathOutputFlushDelay{100};
  // When set, each request path goes here instead of pathOutput, called on
  // the server's own thread (the shell hands it to the diagnostic log).
  std::function<void(std::string_view path)> pathLine;
  // Where one line per answered request is written (time, method, target,
  // status, body bytes, duration); none when null. Flushed like pathOutput.
  std::FILE* accessLog = nullptr;
  // The loopback address and port served; port 0 lets the system choose.
  boost::asio::ip::address address = boost::asio::ip::address_v4::loopback();
  std::uint16_t port = 0;
  // Further names, relative to the served directory, that are never served
  // under any name that leads to them, as the player's session file is not:
  // a file by its identity, a folder by its identity with everything beneath
  // it. Looked up on every request, so an entry may appear after the start.
  std::vector<std::string> refusedNames;
};

}  // namespace velmora::server
