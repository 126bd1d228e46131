#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "net/DownloadOptions.h"
#include "net/DownloadProgress.h"
#include "net/DownloadResult.h"
#include "net/HttpClientOptions.h"
#include "net/WebRequest.h"

namespace velmora::net {

class Transfer;
struct TransferCallbacks;

// HTTP client on a curl multi handle driven by one network thread of its own
// (NetworkLoop), which also writes download bodies to their files. Events
// reach the main thread through `post` (a thread-safe, ordered queue the main
// thread runs, such as the engine runtime's) by the EventQueue: every
// callback runs on the main thread (PendingTransfers), in the order the
// events occurred; callbacks may start and abort transfers and destroy the
// client. A callback that throws is logged and delivery goes on; every
// started transfer gets exactly one completion unless it is aborted or the
// client is destroyed first. Every method is for the main thread.
class HttpClient {
 public:
  using TransferId = std::uint64_t;
  using ProgressCallback = std::function<void(const DownloadProgress&)>;
  using DownloadCallback = std::function<void(const DownloadResult&)>;
  using RequestCallback = std::function<void(WebRequest&)>;
  // Called from the network thread with work for the main thread; must stay
  // callable until the client's destructor has returned.
  using PostToMain = std::function<void(std::function<void()>)>;

  // The network thread's name, as the system lists it.
  static constexpr const char* kThreadName = "velmora-net";

  // Throws std::runtime_error or std::system_error when curl or the thread cannot start.
  explicit HttpClient(PostToMain post, HttpClientOptions options = {});
  // Ends every transfer without calling back (files closed, the network
  // thread joined when it returns); unfinished requests read as Aborted.
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // Starts a web request; `onDone` (optional) runs once, later, on the main thread.
  // Throws std::invalid_argument for a URL that is not absolute HTTP(S).
  std::shared_ptr<WebRequest> Send(RequestParams params, RequestCallback onDone = {});

  // Streams the GET body of `url` into `file`, created or truncated by the
  // network thread before the request goes out. Later, on the main thread: one
  // progress report per chunk of body read (what one round of reading took,
  // at most 64 KiB), except the chunk that brings the count exactly to the
  // announced length,
  // one final report after a body of at least one byte ended well, then
  // exactly one `onDone`. The file is complete and
  // closed by the final report. Only a 200 answer whose body is whole succeeds:
  // error statuses fail with curl's message, another status (206, 204, ...) or
  // conflicting Content-Length headers with the client's, and a failed write
  // with the file's. A file that cannot be opened fails without a request.
  // `options` may resume a kept part (then a 206 of the rest succeeds too, and
  // progress counts the kept part), name the file's SHA-256 and ask for room
  // on the disk (DownloadOptions); the result carries the file's digest.
  // Throws std::invalid_argument for a URL that is not absolute HTTP(S) or a
  // validator with a line break.
  TransferId Download(const std::string& url, const std::filesystem::path& file,
                      ProgressCallback onProgress, DownloadCallback onDone,
                      DownloadOptions options = {});

  // Ends a transfer: none of its callbacks run afterwards and it stops
  // counting as active at once; the network thread drops its unwritten data
  // and closes its file promptly. Unknown ids do nothing.
  void Abort(TransferId id);
  void Abort(const WebRequest& request);

  // Transfers started and not yet completed or aborted.
  size_t ActiveTransfers() const;

 private:
  struct Core;

  TransferId Hand(std::unique_ptr<Transfer> transfer, std::shared_ptr<TransferCallbacks> callbacks);

  std::shared_ptr<Core> core_;  // shared with posted deliveries and the network thread
  std::thread thread_;
};

}  // namespace velmora::net
