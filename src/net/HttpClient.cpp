#include "net/HttpClient.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <iostream>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "net/CurlEasy.h"
#include "net/HttpUrl.h"

namespace velmora::net {

namespace {

// Large enough that a fast link is read in few rounds, small enough to keep
// per-download memory low.
constexpr long kReceiveBufferBytes = 256 * 1024;
// How long the network thread sleeps at most when nothing happens; new work
// and aborts wake it at once.
constexpr int kIdleWaitMilliseconds = 1000;
// A download reports progress at least this often within one round of reading.
constexpr std::uint64_t kReportBytes = 64 * 1024;

void RequireHeaderText(const std::string& text) {
  if (text.find_first_of("\r\n") != std::string::npos || text.find('\0') != std::string::npos) {
    throw std::invalid_argument("HttpClient: a request header contains a line break");
  }
}

std::string ErrnoText(const std::string& what, const std::filesystem::path& file, int error) {
  return what + " " + file.string() + ": " + std::strerror(error);
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    const auto a = static_cast<unsigned char>(text[i]);
    const auto b = static_cast<unsigned char>(prefix[i]);
    if (std::tolower(a) != std::tolower(b)) return false;
  }
  return true;
}

std::string_view Trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

}  // namespace

// What the main thread keeps of a transfer until its completion.
struct HttpClient::Callbacks {
  std::shared_ptr<WebRequest> request;  // web requests only
  RequestCallback onRequestDone;
  ProgressCallback onProgress;
  DownloadCallback onDownloadDone;
};

// One transfer, built on the main thread and owned by the network thread from
// the moment it is handed over.
struct HttpClient::Transfer {
  TransferId id = 0;
  Core* core = nullptr;
  CurlEasy easy;
  curl_slist* headers = nullptr;
  bool isDownload = false;
  bool inMulti = false;
  std::string failure;  // the client's or the file's reason to end the transfer

  // web request
  std::string upload;
  std::string responseBody;

  // download
  std::filesystem::path file;
  int fd = -1;
  bool answerChecked = false;
  std::optional<std::uint64_t> contentLength;  // of the answer being received
  bool lengthsConflict = false;
  bool reportDue = false;           // in Core::due
  std::uint64_t reportedBytes = 0;  // `received` of the last report
  DownloadResult result;

  ~Transfer() {
    if (headers != nullptr) curl_slist_free_all(headers);
    if (fd >= 0) ::close(fd);
  }

  long Status() const {
    long status = 0;
    curl_easy_getinfo(easy.Get(), CURLINFO_RESPONSE_CODE, &status);
    return status;
  }

  // Why the answer being received cannot be the whole file, or "".
  std::string AnswerProblem() const {
    if (lengthsConflict) return "The server sent conflicting Content-Length headers";
    const long status = Status();
    if (status != 200) {
      return "The requested URL returned status " + std::to_string(status) + ", not the whole file";
    }
    return {};
  }

  // Each answer's Content-Length values (several headers, or a list in one)
  // must agree; curl follows only one of them.
  void ReadHeader(std::string_view line) {
    if (line.starts_with("HTTP/")) {  // a new answer (after a redirect, say)
      contentLength.reset();
      lengthsConflict = false;
      return;
    }
    constexpr std::string_view kName = "content-length:";
    if (!StartsWithNoCase(line, kName)) return;
    std::string_view values = line.substr(kName.size());
    while (true) {
      const auto comma = values.find(',');
      const std::string_view value = Trim(values.substr(0, comma));
      std::uint64_t length = 0;
      const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), length);
      if (value.empty() || error != std::errc() || end != value.data() + value.size() ||
          (contentLength && *contentLength != length)) {
        lengthsConflict = true;
      }
      contentLength = length;
      if (comma == std::string_view::npos) break;
      values = values.substr(comma + 1);
    }
  }

  void ReadAnnouncedLength() {
    curl_off_t length = -1;
    if (curl_easy_getinfo(easy.Get(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK &&
        length >= 0) {
      result.announced = static_cast<std::uint64_t>(length);
    }
  }
};

struct HttpClient::Event {
  TransferId id = 0;
  enum Kind { Progress, Done } kind = Progress;
  DownloadProgress progress;
  DownloadResult download;
  // a web request's completion
  RequestResult requestResult = RequestResult::InProgress;
  long status = 0;
  std::string body;
  std::string error;

  static Event Completion(TransferId id) {
    Event event;
    event.id = id;
    event.kind = Event::Done;
    return event;
  }
  static Event Report(TransferId id, DownloadProgress progress) {
    Event event;
    event.id = id;
    event.progress = progress;
    return event;
  }
};

// State shared by the client (main thread), its posted deliveries (main
// thread, possibly after the client is gone) and the network thread.
struct HttpClient::Core : std::enable_shared_from_this<Core> {
  struct Command {
    std::unique_ptr<Transfer> start;  // or, when null, abort `abort`
    TransferId abort = 0;
  };

  PostToMain post;
  HttpClientOptions options;
  CURLM* multi = nullptr;

  // main thread
  TransferId nextId = 1;
  std::map<TransferId, std::shared_ptr<Callbacks>> pending;
  bool closed = false;

  // shared, guarded by mutex
  std::mutex mutex;
  std::vector<Command> commands;
  std::vector<Event> events;
  bool deliveryPosted = false;
  bool stopping = false;

  // network thread
  std::map<TransferId, std::unique_ptr<Transfer>> running;
  // Downloads that took body data in the current round of reading and have not
  // reported all of it: curl hands the body over in pieces of 16 KiB, a fast
  // link brings many in one round, and a report per piece would only keep the
  // main thread busy.
  std::vector<Transfer*> due;

  void LogError(const std::string& text) const {
    try {
      if (options.logError) {
        options.logError(text);
      } else {
        std::cerr << text << std::endl;
      }
    } catch (...) {
      // A log that fails has nowhere to report to.
    }
  }

  template <class Call>
  void Guarded(const char* what, Call call) {
    try {
      call();
    } catch (const std::exception& e) {
      LogError(std::string(what) + " failed: " + e.what());
    } catch (...) {
      LogError(std::string(what) + " failed with an exception of unknown type");
    }
  }

  void Enqueue(Command command) {
    {
      std::lock_guard lock(mutex);
      commands.push_back(std::move(command));
    }
    curl_multi_wakeup(multi);
  }

  // Network thread: queues an event and, unless one is on its way, posts a delivery.
  void Push(Event event) {
    std::lock_guard lock(mutex);
    events.push_back(std::move(event));
    if (deliveryPosted || stopping) return;
    deliveryPosted = true;
    try {
      post([weak = weak_from_this()] {
        if (auto core = weak.lock()) core->Deliver();
      });
    } catch (...) {
      deliveryPosted = false;  // the next event tries again
    }
  }

  // Main thread: every event queued so far, in order.
  void Deliver() {
    std::vector<Event> batch;
    {
      std::lock_guard lock(mutex);
      batch.swap(events);
      deliveryPosted = false;
    }
    for (Event& event : batch) {
      if (closed) return;
      auto found = pending.find(event.id);
      if (found == pending.end()) continue;  // aborted meanwhile
      // Held while its callback runs: the callback may abort it or destroy the client.
      std::shared_ptr<Callbacks> callbacks = found->second;
      if (event.kind == Event::Progress) {
        if (callbacks->onProgress) {
          Guarded("A download's progress callback", [&] { callbacks->onProgress(event.progress); });
        }
        continue;
      }
      pending.erase(found);
      if (callbacks->request) {
        WebRequest& request = *callbacks->request;
        request.result_ = event.requestResult;
        request.status_ = event.status;
        request.body_ = std::move(event.body);
        request.error_ = std::move(event.error);
        if (callbacks->onRequestDone) {
          Guarded("A web request's completion callback",
                  [&] { callbacks->onRequestDone(request); });
        }
      } else if (callbacks->onDownloadDone) {
        Guarded("A download's completion callback",
                [&] { callbacks->onDownloadDone(event.download); });
      }
    }
    // Hand the buffer back so a long download does not allocate per frame.
    batch.clear();
    std::lock_guard lock(mutex);
    if (events.empty()) events.swap(batch);
  }

  // --- network thread ---

  void Run() {
    for (;;) {
      std::vector<Command> work;
      {
        std::lock_guard lock(mutex);
        if (stopping) break;
        work.swap(commands);
      }
      for (Command& command : work) {
        if (command.start) {
          Start(std::move(command.start));
        } else {
          Stop(command.abort);
        }
      }
      int stillRunning = 0;
      curl_multi_perform(multi, &stillRunning);
      ReportDue();
      int left = 0;
      while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
        if (message->msg != CURLMSG_DONE) continue;
        Transfer* transfer = nullptr;
        curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &transfer);
        if (transfer != nullptr) Finish(*transfer, message->data.result);
      }
      curl_multi_poll(multi, nullptr, 0, kIdleWaitMilliseconds, nullptr);
    }
    for (auto& [id, transfer] : running) {
      if (transfer->inMulti) curl_multi_remove_handle(multi, transfer->easy.Get());
    }
    running.clear();  // closes the files
  }

  // Reports what a download has received, except the data that completes the
  // announced length (the final report follows) or data after a failure.
  void Report(Transfer& transfer) {
    const DownloadResult& result = transfer.result;
    if (result.received == transfer.reportedBytes || !transfer.failure.empty()) return;
    transfer.reportedBytes = result.received;
    if (result.announced && result.received == *result.announced) return;
    Push(Event::Report(transfer.id, {result.received, result.announced, false}));
  }

  // After each round of reading, before any completion of that round.
  void ReportDue() {
    for (Transfer* transfer : due) {
      transfer->reportDue = false;
      Report(*transfer);
    }
    due.clear();
  }

  void Start(std::unique_ptr<Transfer> transfer) {
    if (transfer->isDownload) {
      transfer->fd = ::open(transfer->file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
      if (transfer->fd < 0) {
        Event event = Event::Completion(transfer->id);
        event.download.error = ErrnoText("Failed to open", transfer->file, errno);
        Push(std::move(event));
        return;
      }
    }
    if (curl_multi_add_handle(multi, transfer->easy.Get()) != CURLM_OK) {
      Event event = Event::Completion(transfer->id);
      event.requestResult = RequestResult::ConnectionError;
      event.error = event.download.error = "HttpClient: cannot start the transfer";
      Push(std::move(event));
      return;
    }
    transfer->inMulti = true;
    const TransferId id = transfer->id;
    running.emplace(id, std::move(transfer));
  }

  void Stop(TransferId id) {
    auto found = running.find(id);
    if (found == running.end()) return;  // finished already
    curl_multi_remove_handle(multi, found->second->easy.Get());
    std::erase(due, found->second.get());
    running.erase(found);  // drops what curl holds and closes the file
  }

  void Finish(Transfer& transfer, CURLcode code) {
    curl_multi_remove_handle(multi, transfer.easy.Get());
    transfer.inMulti = false;
    Event event = Event::Completion(transfer.id);
    if (!transfer.isDownload) {
      event.status = transfer.Status();
      event.body = std::move(transfer.responseBody);
      if (!transfer.failure.empty()) {
        event.requestResult = RequestResult::ConnectionError;
        event.error = transfer.failure;
      } else if (code != CURLE_OK) {
        event.requestResult = RequestResult::ConnectionError;
        event.error = transfer.easy.ErrorText(code);
      } else if (event.status >= 400) {
        event.requestResult = RequestResult::ProtocolError;
        event.error = "The requested URL returned error: " + std::to_string(event.status);
      } else {
        event.requestResult = RequestResult::Success;
      }
    } else {
      DownloadResult& outcome = transfer.result;
      outcome.status = transfer.Status();
      if (!transfer.answerChecked) transfer.ReadAnnouncedLength();
      // The file is whole and closed before the last report, and a write error
      // found only now still decides the one completion.
      if (::close(transfer.fd) != 0 && transfer.failure.empty()) {
        transfer.failure = ErrnoText("Failed writing to", transfer.file, errno);
      }
      transfer.fd = -1;
      // Conflicting lengths decide whatever curl made of them; another status
      // only once curl found nothing wrong itself.
      if (transfer.failure.empty() && (code == CURLE_OK || transfer.lengthsConflict)) {
        transfer.failure = transfer.AnswerProblem();
      }
      if (!transfer.failure.empty()) {
        outcome.error = transfer.failure;
      } else if (code != CURLE_OK) {
        outcome.error = transfer.easy.ErrorText(code);
      } else {
        outcome.ok = true;
        if (outcome.received > 0) {
          Push(Event::Report(transfer.id, {outcome.received, outcome.announced, true}));
        }
      }
      event.download = outcome;
    }
    Push(std::move(event));
    running.erase(transfer.id);
  }

  static size_t OnWrite(char* data, size_t size, size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    const size_t bytes = size * count;
    try {
      if (!transfer->failure.empty()) return 0;  // curl ends the transfer with a write error
      if (!transfer->isDownload) {
        transfer->responseBody.append(data, bytes);
        return bytes;
      }
      if (!transfer->answerChecked) {
        // Nothing of a partial or otherwise unexpected answer reaches the file.
        transfer->answerChecked = true;
        transfer->ReadAnnouncedLength();
        transfer->failure = transfer->AnswerProblem();
        if (!transfer->failure.empty()) return 0;
      }
      size_t written = 0;
      while (written < bytes) {
        const ssize_t n = ::write(transfer->fd, data + written, bytes - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
          transfer->failure = ErrnoText("Failed writing to", transfer->file, n < 0 ? errno : EIO);
          return 0;
        }
        written += static_cast<size_t>(n);
      }
      transfer->result.received += bytes;
      if (transfer->result.received - transfer->reportedBytes >= kReportBytes) {
        transfer->core->Report(*transfer);
      } else if (!transfer->reportDue) {
        transfer->reportDue = true;
        transfer->core->due.push_back(transfer);
      }
      return bytes;
    } catch (const std::exception& e) {
      transfer->failure = std::string("HttpClient: ") + e.what();
      return 0;
    }
  }

  static size_t OnHeader(char* data, size_t size, size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    const size_t bytes = size * count;
    transfer->ReadHeader(std::string_view(data, bytes));
    return bytes;
  }
};

HttpClient::HttpClient(PostToMain post, HttpClientOptions options)
    : core_(std::make_shared<Core>()) {
  if (!post) throw std::invalid_argument("HttpClient: no way to reach the main thread");
  CurlEasy::GlobalInit();
  core_->post = std::move(post);
  core_->options = std::move(options);
  core_->multi = curl_multi_init();
  if (core_->multi == nullptr) {
    throw std::runtime_error("HttpClient: cannot create a curl multi handle");
  }
  try {
    thread_ = std::thread([core = core_.get()] {
      // A download into a pipe whose reader is gone fails with EPIPE instead
      // of ending the process.
      sigset_t pipe;
      sigemptyset(&pipe);
      sigaddset(&pipe, SIGPIPE);
      pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
      core->Run();
    });
  } catch (...) {
    curl_multi_cleanup(core_->multi);
    throw;
  }
  pthread_setname_np(thread_.native_handle(), kThreadName);
}

HttpClient::~HttpClient() {
  {
    std::lock_guard lock(core_->mutex);
    core_->stopping = true;
  }
  curl_multi_wakeup(core_->multi);
  thread_.join();
  for (auto& [id, callbacks] : core_->pending) {
    if (callbacks->request && !callbacks->request->IsDone()) {
      callbacks->request->result_ = RequestResult::Aborted;
      callbacks->request->error_ = "Request aborted";
    }
  }
  core_->pending.clear();
  core_->closed = true;
  core_->commands.clear();  // transfers never started
  core_->events.clear();
  curl_multi_cleanup(core_->multi);
  core_->multi = nullptr;
}

size_t HttpClient::ActiveTransfers() const { return core_->pending.size(); }

std::shared_ptr<WebRequest> HttpClient::Send(RequestParams params, RequestCallback onDone) {
  HttpUrl::Require(params.url, "HttpClient");
  for (const auto& header : params.headers) {
    RequireHeaderText(header.name);
    RequireHeaderText(header.value);
  }
  auto transfer = std::make_unique<Transfer>();
  auto callbacks = std::make_shared<Callbacks>();
  callbacks->request = std::make_shared<WebRequest>();
  callbacks->onRequestDone = std::move(onDone);
  CURL* easy = transfer->easy.Get();
  curl_easy_setopt(easy, CURLOPT_URL, params.url.c_str());
  if (params.method == "GET") {
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
  } else if (params.method == "HEAD") {
    curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
  } else {
    curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, params.method.c_str());
  }
  bool hasExpect = false;
  for (const auto& header : params.headers) {
    if (curl_strequal(header.name.c_str(), "Expect")) hasExpect = true;
    // "Name;" is curl's form for a header with an empty value.
    std::string line = header.value.empty() ? header.name + ";" : header.name + ": " + header.value;
    transfer->headers = curl_slist_append(transfer->headers, line.c_str());
  }
  if (params.body) {
    transfer->upload = std::move(*params.body);
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE,
                     static_cast<curl_off_t>(transfer->upload.size()));
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, transfer->upload.data());
    // The body goes at once, without waiting for a "100 Continue".
    if (!hasExpect) transfer->headers = curl_slist_append(transfer->headers, "Expect:");
  }
  // Re-apply the method: POSTFIELDS switches curl to POST.
  if (params.method != "GET" && params.method != "HEAD" && params.method != "POST") {
    curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, params.method.c_str());
  }
  if (params.method == "POST" && !params.body) {
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(0));
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, "");
  }
  if (transfer->headers != nullptr) curl_easy_setopt(easy, CURLOPT_HTTPHEADER, transfer->headers);
  if (params.timeoutSeconds > 0) curl_easy_setopt(easy, CURLOPT_TIMEOUT, params.timeoutSeconds);
  auto request = callbacks->request;
  Hand(std::move(transfer), std::move(callbacks));
  return request;
}

HttpClient::TransferId HttpClient::Download(const std::string& url,
                                            const std::filesystem::path& file,
                                            ProgressCallback onProgress, DownloadCallback onDone) {
  HttpUrl::Require(url, "HttpClient");
  auto transfer = std::make_unique<Transfer>();
  transfer->isDownload = true;
  transfer->file = file;
  auto callbacks = std::make_shared<Callbacks>();
  callbacks->onProgress = std::move(onProgress);
  callbacks->onDownloadDone = std::move(onDone);
  CURL* easy = transfer->easy.Get();
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
  // An error status ends the transfer with curl's message; its body is not written.
  curl_easy_setopt(easy, CURLOPT_FAILONERROR, 1L);
  curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, kReceiveBufferBytes);
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Core::OnHeader);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, transfer.get());
  const HttpClientOptions& options = core_->options;
  if (options.connectTimeout.count() > 0) {
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(options.connectTimeout.count()));
  }
  if (options.lowSpeedBytesPerSecond > 0 && options.lowSpeedTime.count() > 0) {
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, options.lowSpeedBytesPerSecond);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, static_cast<long>(options.lowSpeedTime.count()));
  }
  return Hand(std::move(transfer), std::move(callbacks));
}

HttpClient::TransferId HttpClient::Hand(std::unique_ptr<Transfer> transfer,
                                        std::shared_ptr<Callbacks> callbacks) {
  const TransferId id = core_->nextId++;
  transfer->id = id;
  transfer->core = core_.get();
  CURL* easy = transfer->easy.Get();
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Core::OnWrite);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, transfer.get());
  curl_easy_setopt(easy, CURLOPT_PRIVATE, transfer.get());
  core_->pending.emplace(id, std::move(callbacks));
  core_->Enqueue({std::move(transfer), 0});
  return id;
}

void HttpClient::Abort(TransferId id) {
  auto found = core_->pending.find(id);
  if (found == core_->pending.end()) return;
  std::shared_ptr<Callbacks> callbacks = std::move(found->second);
  core_->pending.erase(found);
  if (callbacks->request && !callbacks->request->IsDone()) {
    callbacks->request->result_ = RequestResult::Aborted;
    callbacks->request->error_ = "Request aborted";
  }
  core_->Enqueue({nullptr, id});
}

void HttpClient::Abort(const WebRequest& request) {
  for (const auto& [id, callbacks] : core_->pending) {
    if (callbacks->request.get() == &request) {
      Abort(id);
      return;
    }
  }
}

}  // namespace velmora::net
