#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "engine/Result.h"
#include "net/DownloadOptions.h"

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

  // What a download of the shell's own files adds.
  struct Options {
    // The folder where a cut-off download's part is kept for the retry of
    // the same URL (PartialDownload), under `slot`; empty: nothing is kept.
    // With it, the body goes into the kept part and is renamed to `file`
    // once whole and checked, so `file` holds either nothing new or all of it.
    std::filesystem::path keepIn;
    std::string slot;
    // The file's SHA-256, 64 hex digits; "" when the backend named none. A
    // file that does not match fails, and its part is removed.
    std::string expectedSha256;
    // The folder whose disk must have room for twice the file, and how to
    // measure it (empty: archive::FreeSpace).
    std::filesystem::path roomIn;
    net::DownloadOptions::FreeSpaceProbe freeSpace;
  };
  // As above, with `options`. A resume the server does not take up starts
  // again from byte 0 at once, within the same call.
  static void Start(const std::string& url, const std::string& file, Progress progress,
                    Completion completion, bool debug, Options options);
};

}  // namespace velmora::backend
