#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "net/WebRequest.h"

namespace velmora::net {

// One chunk of a download's progress. `received` counts body bytes taken so
// far, all of them already in the file; `announced` is the length the server
// announced, if any.
struct DownloadProgress {
  std::uint64_t received = 0;
  std::optional<std::uint64_t> announced;
  bool final = false;  // the report after the body has ended
};

struct DownloadResult {
  // The transfer ended without error with a 200 answer (the body may still be empty).
  bool ok = false;
  std::string error;  // curl's, the file's or the client's message when !ok
  std::uint64_t received = 0;
  std::optional<std::uint64_t> announced;
  long status = 0;  // of the last answer; 0 when none arrived
};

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

// HTTP client on a curl multi handle driven by one network thread of its own,
// which also writes download bodies to their files. Events reach the main
// thread through `post` (a thread-safe, ordered queue the main thread runs,
// such as the engine runtime's): every callback runs on the main thread, in
// the order the events occurred; callbacks may start and abort transfers and
// destroy the client. A callback that throws is logged and delivery goes on;
// every started transfer gets exactly one completion unless it is aborted or
// the client is destroyed first. Every method is for the main thread.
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
  // Throws std::invalid_argument for a URL that is not absolute HTTP(S).
  TransferId Download(const std::string& url, const std::filesystem::path& file,
                      ProgressCallback onProgress, DownloadCallback onDone);

  // Ends a transfer: none of its callbacks run afterwards and it stops
  // counting as active at once; the network thread drops its unwritten data
  // and closes its file promptly. Unknown ids do nothing.
  void Abort(TransferId id);
  void Abort(const WebRequest& request);

  // Transfers started and not yet completed or aborted.
  size_t ActiveTransfers() const;

 private:
  struct Callbacks;
  struct Transfer;
  struct Event;
  struct Core;

  TransferId Hand(std::unique_ptr<Transfer> transfer, std::shared_ptr<Callbacks> callbacks);

  std::shared_ptr<Core> core_;  // shared with posted deliveries and the network thread
  std::thread thread_;
};

}  // namespace velmora::net
