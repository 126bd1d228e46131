#pragma once

#include "net/HttpClient.h"

namespace Velmora::Extra {

// The HTTP client shared by the shell's downloads and request routines, bound
// to the current engine runtime: on first use for a runtime it is created and
// its Poll() registered as one of that runtime's pumps, so every network
// callback runs at the start of a frame on the main thread. The client lives
// as long as that registration: when the runtime goes away (or Unbind() is
// called) its transfers end without callbacks and the next use creates a
// fresh client on the then current runtime. Main thread only.
class WebRequestPump {
 public:
  // Throws std::logic_error when no runtime exists.
  static velmora::net::HttpClient& Client();
  // Removes the pump from its runtime and ends the client's transfers; nothing when unbound.
  static void Unbind();
  // Whether a client is bound to the current runtime.
  static bool IsBound();
};

}  // namespace Velmora::Extra
