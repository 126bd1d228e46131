#pragma once

#include <memory>
#include <string>

#include "engine/AsyncOperation.h"
#include "update/VersionDecision.h"

namespace velmora::engine {
class Runtime;
}

namespace velmora::net {
class WebRequest;
}

namespace velmora::update {

// The version check's GET request, sent at construction with the check's
// time-out and awaited until it has answered or its time is up. The
// transfer's own time-out counts real seconds inside the client; the
// runtime's unscaled clock bounds the wait as well, so that the check gives
// up after the same number of seconds of the app's time on any clock.
// Destroying it before the answer aborts the transfer (a routine that ends
// early, its component destroyed). Checks it runs on the main thread.
class VersionsRequest {
 public:
  // Throws what the client throws for a URL it refuses.
  VersionsRequest(const std::string& url, int timeoutSeconds, velmora::engine::Runtime& runtime);
  ~VersionsRequest();
  VersionsRequest(const VersionsRequest&) = delete;
  VersionsRequest& operator=(const VersionsRequest&) = delete;

  // The answer arrived or the time is up.
  bool Ended() const;
  // How it ended, for VersionDecision; a request still under way counts as
  // timed out. Call once it has Ended().
  VersionDecision::Answer Outcome() const;
  // Ends the transfer now; nothing once it is done.
  void Abort();

 private:
  std::shared_ptr<velmora::engine::AsyncOperation> completion_;
  std::shared_ptr<velmora::net::WebRequest> request_;
  velmora::engine::Runtime* runtime_;
  double deadline_;  // in the runtime's unscaled seconds
};

}  // namespace velmora::update
