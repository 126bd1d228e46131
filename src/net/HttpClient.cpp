#include "net/HttpClient.h"

#include <curl/curl.h>
#include <fcntl.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <system_error>

#include "net/CurlEasy.h"
#include "net/DownloadFileWriter.h"
#include "net/HttpUrl.h"

namespace velmora::net {

namespace {

// Large enough that a fast link is read in few rounds, small enough to keep
// per-download memory low.
constexpr long kReceiveBufferBytes = 256 * 1024;

CURLM* Multi(void* handle) { return static_cast<CURLM*>(handle); }

void RequireHeaderText(const std::string& text) {
  if (text.find_first_of("\r\n") != std::string::npos || text.find('\0') != std::string::npos) {
    throw std::invalid_argument("HttpClient: a request header contains a line break");
  }
}

std::string ErrnoText(const std::string& what, const std::filesystem::path& file, int error) {
  return what + " " + file.string() + ": " + std::strerror(error);
}

}  // namespace

struct HttpClient::Transfer {
  TransferId id = 0;
  HttpClient* client = nullptr;
  CurlEasy easy;
  curl_slist* headers = nullptr;
  bool inMulti = false;
  bool isDownload = false;
  bool paused = false;  // curl holds a body chunk until the next Poll resumes it

  // web request
  std::shared_ptr<WebRequest> request;
  RequestCallback onRequestDone;
  std::string upload;
  std::string responseBody;

  // download
  std::unique_ptr<DownloadFileWriter> writer;  // null when the file could not be opened
  std::filesystem::path file;
  ProgressCallback onProgress;
  DownloadCallback onDownloadDone;
  bool lengthChecked = false;
  DownloadResult result;
  std::string writeError;

  void ReadAnnouncedLength() {
    lengthChecked = true;
    curl_off_t length = -1;
    if (curl_easy_getinfo(easy.Get(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK &&
        length >= 0) {
      result.announced = static_cast<std::uint64_t>(length);
    }
  }

  ~Transfer() {
    if (headers != nullptr) curl_slist_free_all(headers);
  }
};

HttpClient::HttpClient(std::chrono::microseconds pollBudget) : pollBudget_(pollBudget) {
  CurlEasy::GlobalInit();
  multi_ = curl_multi_init();
  if (multi_ == nullptr) throw std::runtime_error("HttpClient: cannot create a curl multi handle");
}

HttpClient::~HttpClient() {
  for (auto& [id, transfer] : transfers_) {
    if (transfer->inMulti) curl_multi_remove_handle(Multi(multi_), transfer->easy.Get());
    if (transfer->request && !transfer->request->IsDone()) {
      transfer->request->result_ = RequestResult::Aborted;
      transfer->request->error_ = "Request aborted";
    }
  }
  transfers_.clear();
  graveyard_.clear();
  curl_multi_cleanup(Multi(multi_));
}

size_t HttpClient::OnWrite(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  HttpClient& client = *transfer->client;
  const size_t bytes = size * count;
  if (!transfer->isDownload) {
    client.bytesThisRound_ += bytes;
    transfer->responseBody.append(data, bytes);
    return bytes;
  }
  if (!transfer->writeError.empty()) return 0;  // curl ends the transfer with a write error
  DownloadFileWriter& writer = *transfer->writer;
  if (const int error = writer.Error(); error != 0) {
    transfer->writeError = ErrnoText("Failed writing to", transfer->file, error);
    return 0;
  }
  // curl keeps a refused chunk and reads no more of this transfer until the next
  // Poll resumes it: when the writer is behind, or when the frame's budget is
  // spent (a chunk handed back on resuming is always taken, so every Poll moves on).
  if (writer.Full() ||
      (!client.resuming_ && std::chrono::steady_clock::now() >= client.deadline_)) {
    transfer->paused = true;
    return CURL_WRITEFUNC_PAUSE;
  }
  if (!transfer->lengthChecked) transfer->ReadAnnouncedLength();
  client.bytesThisRound_ += bytes;
  writer.Append(data, bytes);
  transfer->result.received += bytes;
  const auto& announced = transfer->result.announced;
  if (!(announced && transfer->result.received == *announced)) {
    transfer->client->events_.push_back(
        {transfer->id, Event::Progress, {transfer->result.received, announced, false}});
  }
  return bytes;
}

std::shared_ptr<WebRequest> HttpClient::Send(RequestParams params, RequestCallback onDone) {
  HttpUrl::Require(params.url, "HttpClient");
  for (const auto& header : params.headers) {
    RequireHeaderText(header.name);
    RequireHeaderText(header.value);
  }
  auto transfer = std::make_unique<Transfer>();
  transfer->request = std::make_shared<WebRequest>();
  transfer->onRequestDone = std::move(onDone);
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
  auto request = transfer->request;
  Add(std::move(transfer));
  return request;
}

HttpClient::TransferId HttpClient::Download(const std::string& url,
                                            const std::filesystem::path& file,
                                            ProgressCallback onProgress, DownloadCallback onDone) {
  HttpUrl::Require(url, "HttpClient");
  auto transfer = std::make_unique<Transfer>();
  transfer->isDownload = true;
  transfer->file = file;
  transfer->onProgress = std::move(onProgress);
  transfer->onDownloadDone = std::move(onDone);
  CURL* easy = transfer->easy.Get();
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
  // An error status ends the transfer with curl's message; its body is not written.
  curl_easy_setopt(easy, CURLOPT_FAILONERROR, 1L);
  curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, kReceiveBufferBytes);
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) {
    transfer->result.error = ErrnoText("Failed to open", file, errno);
  } else {
    try {
      transfer->writer = std::make_unique<DownloadFileWriter>(fd);
    } catch (const std::system_error& e) {
      transfer->result.error = ErrnoText("Failed writing to", file, e.code().value());
    }
  }
  if (!transfer->writer) {
    TransferId id = nextId_++;
    transfer->id = id;
    transfer->client = this;
    transfers_.emplace(id, std::move(transfer));
    events_.push_back({id, Event::Done, {}});
    return id;
  }
  return Add(std::move(transfer));
}

HttpClient::TransferId HttpClient::Add(std::unique_ptr<Transfer> transfer) {
  TransferId id = nextId_++;
  transfer->id = id;
  transfer->client = this;
  CURL* easy = transfer->easy.Get();
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &HttpClient::OnWrite);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, transfer.get());
  curl_easy_setopt(easy, CURLOPT_PRIVATE, transfer.get());
  if (curl_multi_add_handle(Multi(multi_), easy) != CURLM_OK) {
    throw std::runtime_error("HttpClient: cannot start the transfer");
  }
  transfer->inMulti = true;
  transfers_.emplace(id, std::move(transfer));
  return id;
}

void HttpClient::Finish(Transfer& transfer, int code) {
  const auto result = static_cast<CURLcode>(code);
  curl_multi_remove_handle(Multi(multi_), transfer.easy.Get());
  transfer.inMulti = false;
  if (!transfer.isDownload) {
    WebRequest& request = *transfer.request;
    long status = 0;
    curl_easy_getinfo(transfer.easy.Get(), CURLINFO_RESPONSE_CODE, &status);
    request.status_ = status;
    request.body_ = std::move(transfer.responseBody);
    if (result != CURLE_OK) {
      request.result_ = RequestResult::ConnectionError;
      request.error_ = transfer.easy.ErrorText(result);
    } else if (status >= 400) {
      request.result_ = RequestResult::ProtocolError;
      request.error_ = "The requested URL returned error: " + std::to_string(status);
    } else {
      request.result_ = RequestResult::Success;
    }
    events_.push_back({transfer.id, Event::Done, {}});
    return;
  }
  DownloadResult& outcome = transfer.result;
  if (!transfer.lengthChecked) transfer.ReadAnnouncedLength();
  // The file is whole and closed before the last report, and a write error
  // found only now still decides the one completion.
  if (const int error = transfer.writer->Finish(); error != 0 && transfer.writeError.empty()) {
    transfer.writeError = ErrnoText("Failed writing to", transfer.file, error);
  }
  if (!transfer.writeError.empty()) {
    outcome.error = transfer.writeError;
  } else if (result != CURLE_OK) {
    outcome.error = transfer.easy.ErrorText(result);
  } else {
    outcome.ok = true;
    if (outcome.received > 0) {
      events_.push_back(
          {transfer.id, Event::Progress, {outcome.received, outcome.announced, true}});
    }
  }
  events_.push_back({transfer.id, Event::Done, {}});
}

void HttpClient::Deliver() {
  // Events queued by the callbacks themselves wait for the next round.
  std::vector<Event> events = std::move(events_);
  events_.clear();
  for (const Event& event : events) {
    auto found = transfers_.find(event.id);
    if (found == transfers_.end()) continue;  // aborted meanwhile
    if (event.kind == Event::Progress) {
      if (found->second->onProgress) found->second->onProgress(event.progress);
      continue;
    }
    // Owned here while its callback runs, so the callback may abort or start others.
    std::unique_ptr<Transfer> transfer = std::move(found->second);
    transfers_.erase(found);
    if (transfer->isDownload) {
      if (transfer->onDownloadDone) transfer->onDownloadDone(transfer->result);
    } else if (transfer->onRequestDone) {
      transfer->onRequestDone(*transfer->request);
    }
  }
}

void HttpClient::Abort(TransferId id) { Remove(id); }

void HttpClient::Abort(const WebRequest& request) {
  for (auto& [id, transfer] : transfers_) {
    if (transfer->request.get() == &request) {
      Remove(id);
      return;
    }
  }
}

void HttpClient::Remove(TransferId id) {
  auto found = transfers_.find(id);
  if (found == transfers_.end()) return;
  std::unique_ptr<Transfer> transfer = std::move(found->second);
  transfers_.erase(found);
  if (transfer->inMulti) curl_multi_remove_handle(Multi(multi_), transfer->easy.Get());
  transfer->inMulti = false;
  transfer->writer.reset();  // its thread is gone and the file closed when Abort returns
  if (transfer->request && !transfer->request->IsDone()) {
    transfer->request->result_ = RequestResult::Aborted;
    transfer->request->error_ = "Request aborted";
  }
  // A callback of this very transfer may be running: free it after the callbacks.
  if (polling_) {
    graveyard_.push_back(std::move(transfer));
  }
}

void HttpClient::ResumePaused() {
  resuming_ = true;
  for (auto& [id, transfer] : transfers_) {
    if (!transfer->paused || (transfer->writer && transfer->writer->Full())) continue;
    transfer->paused = false;
    // curl hands the held chunk to OnWrite from inside this call.
    curl_easy_pause(transfer->easy.Get(), CURLPAUSE_CONT);
  }
  resuming_ = false;
}

void HttpClient::Poll() {
  const bool outermost = !polling_;
  polling_ = true;
  const auto deadline = std::chrono::steady_clock::now() + pollBudget_;
  if (outermost) {
    deadline_ = deadline;
    ResumePaused();
  }
  do {
    bytesThisRound_ = 0;
    int running = 0;
    curl_multi_perform(Multi(multi_), &running);
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(Multi(multi_), &left)) {
      if (message->msg != CURLMSG_DONE) continue;
      CURL* easy = message->easy_handle;
      const CURLcode code = message->data.result;
      Transfer* transfer = nullptr;
      curl_easy_getinfo(easy, CURLINFO_PRIVATE, &transfer);
      if (transfer != nullptr) Finish(*transfer, code);
    }
    Deliver();
    // Keep reading while data keeps arriving, within the budget.
  } while (bytesThisRound_ > 0 && std::chrono::steady_clock::now() < deadline);
  if (outermost) {
    polling_ = false;
    graveyard_.clear();
  }
}

}  // namespace velmora::net
