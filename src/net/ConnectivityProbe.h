#pragma once

#include <string>

namespace velmora::net {

// Whether the network answers: one blocking GET on the calling thread.
class ConnectivityProbe {
 public:
  ConnectivityProbe() = delete;
  // Any thread: true for a status from 200 to 298 once the first chunk of the
  // body (if any) has arrived; every failure before that is false.
  static bool IsConnected(const std::string& resource);
};

}  // namespace velmora::net
