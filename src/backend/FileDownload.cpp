#include "backend/FileDownload.h"

#include <algorithm>
#include <cstdint>
#include <memory>

#include "backend/WebRequestPump.h"
#include "engine/Log.h"
#include "engine/MainThread.h"
#include "net/HttpUrl.h"

namespace velmora::backend {

namespace {

using engine::Log;

// Whole percentage of one progress report: received × 100 / announced,
// truncated; 0 while no length is announced; 100 for an announced length of
// 0; in the final report an unannounced length counts as the bytes received.
int Percentage(const net::DownloadProgress& progress) {
  if (!progress.announced) return progress.final && progress.received > 0 ? 100 : 0;
  if (*progress.announced == 0) return 100;
  return static_cast<int>(
      std::min<std::uint64_t>(100, progress.received * 100 / *progress.announced));
}

}  // namespace

void FileDownload::Start(const std::string& url, const std::string& file, Progress progress,
                         Completion completion, bool debug) {
  engine::CheckMainThread();
  if (debug) Log::Info("Url Show:- " + url);
  // The page may be shown this text, so it names the operation, not a class.
  net::HttpUrl::Require(url, "DownloadFile");
  struct Record {
    Progress progress;
    Completion completion;
    bool debug;
  };
  auto record = std::make_shared<Record>(Record{std::move(progress), std::move(completion), debug});
  WebRequestPump::Client().Download(
      url, file,
      [record](const net::DownloadProgress& report) {
        if (record->progress) record->progress(static_cast<float>(Percentage(report)));
      },
      [record](const net::DownloadResult& result) {
        // Whole means every announced byte arrived, or, with no length
        // announced, a body that ended cleanly and was not empty.
        const bool whole =
            result.received > 0 && (!result.announced || result.received == *result.announced);
        const bool success = result.outcome.Ok() && whole;
        if (record->debug) Log::Info(success ? "Success In Download" : "Error In Download");
        if (!record->completion) return;
        if (!result.outcome) {
          record->completion(result.outcome);
        } else if (success) {
          record->completion(engine::Result::Success());
        } else {
          record->completion(engine::Result::Failure("network", "Network error"));
        }
      });
}

}  // namespace velmora::backend
