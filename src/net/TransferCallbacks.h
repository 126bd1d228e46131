#pragma once

#include <functional>
#include <memory>

#include "net/DownloadProgress.h"
#include "net/DownloadResult.h"
#include "net/WebRequest.h"

namespace velmora::net {

// What the main thread keeps of a transfer until its completion.
struct TransferCallbacks {
  std::shared_ptr<WebRequest> request;  // web requests only
  std::function<void(WebRequest&)> onRequestDone;
  std::function<void(const DownloadProgress&)> onProgress;
  std::function<void(const DownloadResult&)> onDownloadDone;
};

}  // namespace velmora::net
