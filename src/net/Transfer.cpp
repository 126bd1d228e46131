#include "net/Transfer.h"

#include <algorithm>

#include "archive/FreeSpace.h"

namespace velmora::net {

namespace {

// Large enough that a fast link is read in few rounds, small enough to keep
// per-download memory low.
constexpr long kReceiveBufferBytes = 256 * 1024;

constexpr const char* kHashMismatch = "The downloaded archive did not match its checksum.";

// "not enough free space: N MB needed", N rounded up.
std::string NoRoomText(std::uint64_t needed) {
  constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
  const std::uint64_t mib = needed / kMiB + (needed % kMiB != 0 ? 1 : 0);
  return "not enough free space: " + std::to_string(mib) + " MB needed";
}

// Failures of the transfer itself, after which the server's file may still
// be whole: what the file holds can be continued.
bool IsCutShort(CURLcode code) {
  return code != CURLE_OK && code != CURLE_HTTP_RETURNED_ERROR && code != CURLE_WRITE_ERROR;
}

// curl's option for the method, applied again where POSTFIELDS switched it.
void SetMethod(CURL* easy, const std::string& method) {
  if (method == "GET") {
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
  } else if (method == "HEAD") {
    curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
  } else {
    curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
  }
}

}  // namespace

std::unique_ptr<Transfer> Transfer::ForRequest(RequestParams params) {
  std::unique_ptr<Transfer> transfer(new Transfer());
  CURL* easy = transfer->easy.Get();
  curl_easy_setopt(easy, CURLOPT_URL, params.url.c_str());
  SetMethod(easy, params.method);
  bool hasExpect = false;
  for (const auto& header : params.headers) {
    if (curl_strequal(header.name.c_str(), "Expect")) hasExpect = true;
    // "Name;" is curl's form for a header with an empty value.
    std::string line = header.value.empty() ? header.name + ";" : header.name + ": " + header.value;
    transfer->headers_ = curl_slist_append(transfer->headers_, line.c_str());
  }
  if (params.body) {
    transfer->upload_ = std::move(*params.body);
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE,
                     static_cast<curl_off_t>(transfer->upload_.size()));
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, transfer->upload_.data());
    // The body goes at once, without waiting for a "100 Continue".
    if (!hasExpect) transfer->headers_ = curl_slist_append(transfer->headers_, "Expect:");
  }
  // Re-apply the method: POSTFIELDS switches curl to POST.
  if (params.method != "GET" && params.method != "HEAD" && params.method != "POST") {
    curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, params.method.c_str());
  }
  if (params.method == "POST" && !params.body) {
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(0));
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, "");
  }
  if (transfer->headers_ != nullptr) curl_easy_setopt(easy, CURLOPT_HTTPHEADER, transfer->headers_);
  if (params.timeoutSeconds > 0) curl_easy_setopt(easy, CURLOPT_TIMEOUT, params.timeoutSeconds);
  return transfer;
}

std::unique_ptr<Transfer> Transfer::ForDownload(const std::string& url,
                                                const std::filesystem::path& file,
                                                const HttpClientOptions& options,
                                                DownloadOptions download) {
  std::unique_ptr<Transfer> transfer(new Transfer());
  transfer->writer.emplace(file, download.Resumes());
  CURL* easy = transfer->easy.Get();
  if (download.Resumes()) {
    const std::string range = "Range: bytes=" + std::to_string(download.resumeFrom) + "-";
    const std::string ifRange = "If-Range: " + download.validator;
    transfer->headers_ = curl_slist_append(transfer->headers_, range.c_str());
    transfer->headers_ = curl_slist_append(transfer->headers_, ifRange.c_str());
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, transfer->headers_);
  }
  transfer->download_ = std::move(download);
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
  // An error status ends the transfer with curl's message; its body is not written.
  curl_easy_setopt(easy, CURLOPT_FAILONERROR, 1L);
  curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, kReceiveBufferBytes);
  if (options.connectTimeout.count() > 0) {
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(options.connectTimeout.count()));
  }
  if (options.lowSpeedBytesPerSecond > 0 && options.lowSpeedTime.count() > 0) {
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, options.lowSpeedBytesPerSecond);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, static_cast<long>(options.lowSpeedTime.count()));
  }
  return transfer;
}

Transfer::~Transfer() {
  if (headers_ != nullptr) curl_slist_free_all(headers_);
}

long Transfer::Status() const {
  long status = 0;
  curl_easy_getinfo(easy.Get(), CURLINFO_RESPONSE_CODE, &status);
  return status;
}

std::string Transfer::AnswerProblem() const {
  if (lengths.Conflict()) return "The server sent conflicting Content-Length headers";
  const long status = Status();
  if (status != 200 && !(status == 206 && result.resumedFrom > 0)) {
    return "The requested URL returned status " + std::to_string(status) + ", not the whole file";
  }
  return {};
}

void Transfer::ReadAnnouncedLength() {
  curl_off_t length = -1;
  if (curl_easy_getinfo(easy.Get(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK &&
      length >= 0) {
    result.announced = static_cast<std::uint64_t>(length);
  }
}

bool Transfer::TakeBody(const char* data, std::size_t size) {
  if (!failure) return false;  // curl ends the transfer with a write error
  if (!IsDownload()) {
    responseBody_.append(data, size);
    return true;
  }
  if (!answerChecked_) {
    // Nothing of a partial or otherwise unexpected answer reaches the file.
    answerChecked_ = true;
    failure = BeginBody();
    if (!failure) return false;
  }
  if (std::string error = writer->Write(data, size); !error.empty()) {
    failure = engine::Result::Failure("disk", std::move(error));
    return false;
  }
  hash_.Update(std::string_view(data, size));
  result.received += size;
  return true;
}

engine::Result Transfer::BeginBody() {
  ReadAnnouncedLength();
  const long status = Status();
  const bool resuming = download_.Resumes();
  const auto& range = answer.ContentRange();
  const bool continues = resuming && status == 206 && range &&
                         range->first == download_.resumeFrom && range->total &&
                         range->total == download_.resumeTotal && range->last + 1 == *range->total;
  if (resuming && status == 206 && !continues) {
    result.resumeRefused = true;
    return engine::Result::Failure("server", "The server answered the resume with another range");
  }
  if (continues) {
    result.resumedFrom = download_.resumeFrom;
    result.announced = range->total;
  }
  if (std::string problem = AnswerProblem(); !problem.empty()) {
    result.resumedFrom = 0;
    return engine::Result::Failure("server", std::move(problem));
  }
  if (engine::Result room = CheckRoom(); !room) {
    result.resumedFrom = 0;
    return room;
  }
  std::string error = continues  ? writer->ContinueAfter(download_.resumeFrom, hash_.Settled())
                      : resuming ? writer->Restart()
                                 : std::string();
  if (!error.empty()) return engine::Result::Failure("disk", std::move(error));
  if (continues) result.received = download_.resumeFrom;
  return engine::Result::Success();
}

engine::Result Transfer::CheckRoom() const {
  if (download_.roomIn.empty() || !result.announced) return engine::Result::Success();
  const std::optional<std::uint64_t> free =
      download_.freeSpace ? download_.freeSpace(download_.roomIn)
                          : archive::FreeSpace::Available(download_.roomIn.string());
  const std::uint64_t size = *result.announced;
  const std::uint64_t needed = size > UINT64_MAX / 2 ? UINT64_MAX : size * 2;
  if (free && *free < needed) return engine::Result::Failure("disk", NoRoomText(needed));
  return engine::Result::Success();
}

engine::Result Transfer::CheckHash() {
  result.sha256 = hash_.HexDigest();
  if (download_.expectedSha256 &&
      !text::Sha256::Matches(*download_.expectedSha256, result.sha256)) {
    return engine::Result::Failure("server", kHashMismatch);
  }
  return engine::Result::Success();
}

// What a cut-off transfer leaves a retry: the part the file holds, named by
// the answer's validator, when the whole size is known.
void Transfer::KeepResumable(CURLcode code) {
  if (!failure || !IsCutShort(code)) return;
  if (!answerChecked_) {
    // Nothing of this answer was taken: the kept part is still as it was.
    if (!download_.Resumes()) return;
    result.received = download_.resumeFrom;
    result.announced = download_.resumeTotal;
    result.validator = download_.validator;
    result.resumable = true;
    return;
  }
  result.resumable = !result.validator.empty() && result.announced && result.received > 0 &&
                     result.received < *result.announced;
}

TransferEvent Transfer::Completion(CURLcode code) {
  return IsDownload() ? DownloadCompletion(code) : RequestCompletion(code);
}

TransferEvent Transfer::RequestCompletion(CURLcode code) {
  TransferEvent event = TransferEvent::Completion(id);
  event.status = Status();
  event.body = std::move(responseBody_);
  if (!failure) {
    event.requestResult = RequestResult::ConnectionError;
    event.error = failure.Message();
  } else if (code != CURLE_OK) {
    event.requestResult = RequestResult::ConnectionError;
    event.error = easy.ErrorText(code);
  } else if (event.status >= 400) {
    event.requestResult = RequestResult::ProtocolError;
    event.error = "The requested URL returned error: " + std::to_string(event.status);
  } else {
    event.requestResult = RequestResult::Success;
  }
  return event;
}

TransferEvent Transfer::DownloadCompletion(CURLcode code) {
  TransferEvent event = TransferEvent::Completion(id);
  result.status = Status();
  if (answerChecked_) result.validator = answer.Validator();
  // An answer without a body is decided now: a resume's 200 still empties the file.
  if (!answerChecked_ && failure && code == CURLE_OK) {
    answerChecked_ = true;
    failure = BeginBody();
  } else if (!answerChecked_) {
    ReadAnnouncedLength();
    result.resumeRefused = download_.Resumes() && result.status == 416;
  }
  // The file is whole and closed before the last report, and a write error
  // found only now still decides the one completion.
  std::string closeError = writer->Close();
  if (!closeError.empty() && failure)
    failure = engine::Result::Failure("disk", std::move(closeError));
  // Gathered data a failed write left out is not in the file.
  if (answerChecked_) result.received = std::min(result.received, writer->FileBytes());
  // Conflicting lengths decide whatever curl made of them; another status
  // only once curl found nothing wrong itself.
  if (failure && (code == CURLE_OK || lengths.Conflict())) {
    if (std::string problem = AnswerProblem(); !problem.empty()) {
      failure = engine::Result::Failure("server", std::move(problem));
    }
  }
  if (failure && code == CURLE_OK) failure = CheckHash();
  KeepResumable(code);
  if (!failure) {
    result.outcome = failure;
  } else if (code != CURLE_OK) {
    // An error status is the server's answer; anything else curl ran into on the way.
    const char* party = code == CURLE_HTTP_RETURNED_ERROR ? "server" : "network";
    result.outcome = engine::Result::Failure(party, easy.ErrorText(code));
  } else {
    result.outcome = engine::Result::Success();
  }
  event.download = result;
  return event;
}

}  // namespace velmora::net
