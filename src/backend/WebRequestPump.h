#pragma once

#include "net/HttpClient.h"

namespace velmora::backend {

// The HTTP client shared by the shell's downloads and request routines, bound
// to the current engine runtime: on first use for a runtime it is created
// with that runtime's main-thread queue (Runtime::Post) as the way its events
// reach the main thread, so every network callback runs at the start of a
// frame, in order. The client lives as long as its runtime: when the runtime
// goes away (or Unbind() is called) its transfers end without callbacks and
// the next use creates a fresh client on the then current runtime. Checks it
// runs on the main thread.
class WebRequestPump {
 public:
  // Throws std::logic_error when no runtime exists.
  static velmora::net::HttpClient& Client();
  // Ends the client and its transfers; nothing when unbound.
  static void Unbind();
  // Whether a client is bound to the current runtime.
  static bool IsBound();
};

}  // namespace velmora::backend
