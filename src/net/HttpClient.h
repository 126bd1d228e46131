#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "net/WebRequest.h"

namespace velmora::net {

// One chunk of a download's progress. `received` counts body bytes taken so
// far (all of them are in the file by the final report); `announced` is the
// length the server announced, if any.
struct DownloadProgress {
  std::uint64_t received = 0;
  std::optional<std::uint64_t> announced;
  bool final = false;  // the report after the body has ended
};

struct DownloadResult {
  bool ok = false;    // the transfer ended without error (the body may still be short or empty)
  std::string error;  // curl's or the file's message when !ok
  std::uint64_t received = 0;
  std::optional<std::uint64_t> announced;
};

// HTTP client on a curl multi handle, driven by Poll() from the frame loop on
// the main thread. Every callback runs inside Poll(), on the main thread, in
// the order the events occurred; callbacks may start and abort transfers.
// Each download writes its file on a writer thread of its own (see
// DownloadFileWriter); a download whose writer is behind, or any download once
// a Poll's budget is spent, waits for a later Poll. No writer thread outlives
// its transfer. Not thread-safe: every method is for the owning (main) thread.
class HttpClient {
 public:
  using TransferId = std::uint64_t;
  using ProgressCallback = std::function<void(const DownloadProgress&)>;
  using DownloadCallback = std::function<void(const DownloadResult&)>;
  using RequestCallback = std::function<void(WebRequest&)>;

  // `pollBudget`: how long one Poll() may keep reading while data keeps arriving;
  // downloads stop taking data for the rest of a Poll once it is spent.
  explicit HttpClient(std::chrono::microseconds pollBudget = std::chrono::milliseconds(4));
  // Ends every transfer without calling back; unfinished requests read as Aborted.
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // Starts a web request; `onDone` (optional) runs once in a later Poll().
  // Throws std::invalid_argument for a URL that is not absolute HTTP(S).
  std::shared_ptr<WebRequest> Send(RequestParams params, RequestCallback onDone = {});

  // Streams the GET body of `url` into `file` (created or truncated now). In later
  // Polls: one progress report per body chunk except the chunk that brings the
  // count exactly to the announced length, one final report after a body of at
  // least one byte ended without error, then exactly one `onDone`; the file is
  // complete and closed by the final report, and a failed write (also one found
  // only then) fails `onDone` instead. HTTP error statuses fail with curl's message. A file that
  // cannot be opened fails in the next Poll. Throws std::invalid_argument for a URL that is not
  // absolute HTTP(S).
  TransferId Download(const std::string& url, const std::filesystem::path& file,
                      ProgressCallback onProgress, DownloadCallback onDone);

  // Ends a transfer at once (a download's unwritten data is dropped, its file
  // closed); none of its callbacks run afterwards. Unknown ids do nothing.
  void Abort(TransferId id);
  void Abort(const WebRequest& request);

  // Non-blocking: moves every transfer forward and delivers the resulting events.
  void Poll();

  size_t ActiveTransfers() const { return transfers_.size(); }

 private:
  struct Transfer;
  struct Event {
    TransferId id;
    enum Kind { Progress, Done } kind;
    DownloadProgress progress;
  };

  static size_t OnWrite(char* data, size_t size, size_t count, void* user);
  TransferId Add(std::unique_ptr<Transfer> transfer);
  void ResumePaused();
  void Finish(Transfer& transfer, int code);
  void Deliver();
  void Remove(TransferId id);

  void* multi_;  // CURLM*, kept out of this header
  std::chrono::microseconds pollBudget_;
  TransferId nextId_ = 1;
  std::map<TransferId, std::unique_ptr<Transfer>> transfers_;
  std::vector<Event> events_;
  std::vector<std::unique_ptr<Transfer>> graveyard_;  // aborted, freed outside callbacks
  bool polling_ = false;
  std::uint64_t bytesThisRound_ = 0;
  std::chrono::steady_clock::time_point deadline_{};  // of the outermost Poll
  bool resuming_ = false;                             // inside ResumePaused
};

}  // namespace velmora::net
