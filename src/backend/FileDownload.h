#pragma once

#include <functional>
#include <string>

#include "engine/Result.h"

namespace velmora::backend {

// A file download through the shell's shared client (WebRequestPump), reported
// in whole percentages. Checks it runs on the main thread.
class FileDownload {
 public:
  using Progress = std::function<void(float percentage)>;
  using Completion = std::function<void(const engine::Result& downloaded)>;

  // Starts a GET of `url` streamed into `file` and returns. `progress` gets
  // whole percentages per chunk, `completion` exactly once: Ok for a whole,
  // non-empty body; a "network" failure "Network error" for an empty or
  // short one; the client's failure for a failed transfer. Both run
  // on the main thread inside the runtime's frame. With `debug` the URL and
  // the outcome are logged. Throws std::invalid_argument for a URL that is
  // not absolute HTTP(S); nothing starts then.
  static void Start(const std::string& url, const std::string& file, Progress progress,
                    Completion completion, bool debug);
};

}  // namespace velmora::backend
