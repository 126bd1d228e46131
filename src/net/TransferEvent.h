#pragma once

#include <cstdint>
#include <string>

#include "net/DownloadProgress.h"
#include "net/DownloadResult.h"
#include "net/WebRequest.h"

namespace velmora::net {

// What the network thread tells the main thread about one transfer: a
// download's progress, or the completion of a download or a web request.
// A plain value, moved from the network thread to the main thread.
struct TransferEvent {
  enum Kind { Progress, Done };

  std::uint64_t id = 0;
  Kind kind = Progress;
  DownloadProgress progress;
  DownloadResult download;
  // a web request's completion
  RequestResult requestResult = RequestResult::InProgress;
  long status = 0;
  std::string body;
  std::string error;

  static TransferEvent Completion(std::uint64_t id) {
    TransferEvent event;
    event.id = id;
    event.kind = Done;
    return event;
  }
  static TransferEvent Report(std::uint64_t id, DownloadProgress progress) {
    TransferEvent event;
    event.id = id;
    event.progress = progress;
    return event;
  }
};

}  // namespace velmora::net
