#pragma once

#include <chrono>
#include <functional>
#include <string>

namespace velmora::net {

// How downloads give up on a server that does not answer or stalls. Requests
// keep only the time-out their caller gives.
struct HttpClientOptions {
  std::chrono::milliseconds connectTimeout = std::chrono::seconds(30);
  // A download slower than this many bytes per second for `lowSpeedTime` fails.
  long lowSpeedBytesPerSecond = 1024;
  std::chrono::seconds lowSpeedTime = std::chrono::seconds(30);
  // Where the client reports callbacks that threw (main thread); standard error if empty.
  std::function<void(const std::string&)> logError;
};

}  // namespace velmora::net
