#include "backend/FileDownload.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <system_error>

#include "backend/PartialDownload.h"
#include "backend/WebRequestPump.h"
#include "engine/Log.h"
#include "engine/MainThread.h"
#include "net/HttpUrl.h"

namespace velmora::backend {

namespace {

using engine::Log;
namespace fs = std::filesystem;

// Whole percentage of one progress report: received × 100 / announced,
// truncated; 0 while no length is announced; 100 for an announced length of
// 0; in the final report an unannounced length counts as the bytes received.
int Percentage(const net::DownloadProgress& progress) {
  if (!progress.announced) return progress.final && progress.received > 0 ? 100 : 0;
  if (*progress.announced == 0) return 100;
  return static_cast<int>(
      std::min<std::uint64_t>(100, progress.received * 100 / *progress.announced));
}

// Whole means every announced byte arrived, or, with no length announced, a
// body that ended cleanly and was not empty.
bool IsWhole(const net::DownloadResult& result) {
  return result.outcome.Ok() && result.received > 0 &&
         (!result.announced || result.received == *result.announced);
}

// What the caller is told of a finished attempt.
engine::Result Told(const net::DownloadResult& result) {
  if (!result.outcome) return result.outcome;
  if (IsWhole(result)) return engine::Result::Success();
  return engine::Result::Failure("network", "Network error");
}

struct Record {
  std::string url;
  std::string file;
  FileDownload::Progress progress;
  FileDownload::Completion completion;
  bool debug;
  FileDownload::Options options;
  std::optional<PartialDownload> partial;

  void Finish(const engine::Result& outcome) {
    if (debug) Log::Info(outcome.Ok() ? "Success In Download" : "Error In Download");
    if (completion) completion(outcome);
  }
};

// The kept part becomes the file, in one rename.
engine::Result TakePart(Record& record) {
  std::error_code ec;
  fs::rename(record.partial->Part(), record.file, ec);
  if (ec) {
    record.partial->Discard();
    return engine::Result::Failure(
        "disk", "Failed to move the download to " + record.file + ": " + ec.message());
  }
  record.partial->Discard();
  return engine::Result::Success();
}

void Attempt(const std::shared_ptr<Record>& record, net::DownloadOptions download) {
  download.roomIn = record->options.roomIn;
  download.freeSpace = record->options.freeSpace;
  if (!record->options.expectedSha256.empty())
    download.expectedSha256 = record->options.expectedSha256;
  const bool resumed = download.Resumes();
  const std::string target = record->partial ? record->partial->Part().string() : record->file;
  WebRequestPump::Client().Download(
      record->url, target,
      [record](const net::DownloadProgress& report) {
        if (record->progress) record->progress(static_cast<float>(Percentage(report)));
      },
      [record, resumed](const net::DownloadResult& result) {
        if (!record->partial) return record->Finish(Told(result));
        if (resumed && result.resumeRefused) {
          record->partial->Discard();
          return Attempt(record, net::DownloadOptions());
        }
        if (IsWhole(result)) return record->Finish(TakePart(*record));
        record->partial->Keep(record->url, result);
        record->Finish(Told(result));
      },
      std::move(download));
}

}  // namespace

void FileDownload::Start(const std::string& url, const std::string& file, Progress progress,
                         Completion completion, bool debug) {
  Start(url, file, std::move(progress), std::move(completion), debug, Options());
}

void FileDownload::Start(const std::string& url, const std::string& file, Progress progress,
                         Completion completion, bool debug, Options options) {
  engine::CheckMainThread();
  if (debug) Log::Info("Url Show:- " + url);
  // The page may be shown this text, so it names the operation, not a class.
  net::HttpUrl::Require(url, "DownloadFile");
  auto record = std::make_shared<Record>(
      Record{url, file, std::move(progress), std::move(completion), debug, std::move(options), {}});
  net::DownloadOptions download;
  if (!record->options.keepIn.empty()) {
    record->partial.emplace(record->options.keepIn, record->options.slot);
    download = record->partial->ResumeFor(url);
  }
  Attempt(record, std::move(download));
}

}  // namespace velmora::backend
