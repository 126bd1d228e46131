#pragma once

#include <curl/curl.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "engine/Result.h"
#include "net/BackgroundSha256.h"
#include "net/ContentLengthHeaders.h"
#include "net/CurlEasy.h"
#include "net/DownloadOptions.h"
#include "net/DownloadResult.h"
#include "net/DownloadWriter.h"
#include "net/HttpClientOptions.h"
#include "net/ResumeHeaders.h"
#include "net/TransferEvent.h"
#include "net/WebRequest.h"
#include "text/Sha256.h"

namespace velmora::net {

class NetworkLoop;

// One transfer: its curl handle with the request's options, and what is
// learnt while it runs. A web request keeps its answer's body in memory; a
// download streams its body into its file, hashing each piece as it is
// written, and only a 200 answer (or the 206 of a resume it asked for) whose
// body is whole, and matches the expected hash when one is given, succeeds:
// nothing of a partial or otherwise unexpected answer reaches the file.
//
// Threads: built on the main thread; from the moment it is handed to the
// NetworkLoop, owned and touched by the network thread only.
class Transfer {
 public:
  using Id = std::uint64_t;

  // A web request sent as given (the caller has checked the URL and headers).
  static std::unique_ptr<Transfer> ForRequest(RequestParams params);
  // A GET of `url` streamed into `file`, given up on as `options` say, with
  // what `download` adds.
  static std::unique_ptr<Transfer> ForDownload(const std::string& url,
                                               const std::filesystem::path& file,
                                               const HttpClientOptions& options,
                                               DownloadOptions download = {});
  ~Transfer();
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;

  // Takes one piece of the answer's body; false when the transfer must end
  // (`failure` says why).
  bool TakeBody(const char* data, std::size_t size);
  // The event that completes the transfer after curl ended it with `code`;
  // a download's file is closed by then.
  TransferEvent Completion(CURLcode code);

  Id id = 0;
  NetworkLoop* loop = nullptr;  // set by the loop that runs it
  CurlEasy easy;
  bool inMulti = false;
  engine::Result failure;  // the client's, the answer's or the file's reason to end it

  bool IsDownload() const { return writer.has_value(); }

  // download
  std::optional<DownloadWriter> writer;
  ContentLengthHeaders lengths;
  ResumeHeaders answer;
  bool reportDue = false;           // in the loop's list of due reports
  std::uint64_t reportedBytes = 0;  // `received` of the last report
  DownloadResult result;

 private:
  Transfer() = default;
  long Status() const;
  // Why the answer being received cannot be the whole file, or "".
  std::string AnswerProblem() const;
  void ReadAnnouncedLength();
  // Decides, at the answer's first body byte (or its end when it has none),
  // whether and how the file takes it: fresh, appended to the kept part, or
  // not at all (the failure then says why).
  engine::Result BeginBody();
  engine::Result CheckRoom() const;
  engine::Result CheckHash();
  void KeepResumable(CURLcode code);
  TransferEvent RequestCompletion(CURLcode code);
  TransferEvent DownloadCompletion(CURLcode code);

  curl_slist* headers_ = nullptr;
  std::string upload_;
  std::string responseBody_;
  bool answerChecked_ = false;
  DownloadOptions download_;
  BackgroundSha256 hash_;
};

}  // namespace velmora::net
