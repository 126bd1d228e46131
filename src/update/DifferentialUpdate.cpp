/*
 * Carries an update through a chain of callbacks, with stage_ marking how far it has come. Start
 * requests the manifest; OnManifest has it checked and LinkAndList run as a background task;
 * OnPlanned turns that task's list into fetches. FetchMore and OnFetched keep a bounded number of
 * transfers going until the last file has passed its check, and Install follows. Trouble on the
 * way goes to Finish, which stops the transfers, clears the staging and reports the outcome.
 */
#include "update/DifferentialUpdate.h"

#include <stdexcept>
#include <system_error>

#include "backend/WebRequestPump.h"
#include "engine/Log.h"
#include "engine/MainThread.h"
#include "engine/Runtime.h"
#include "net/DownloadProgress.h"
#include "net/DownloadResult.h"
#include "net/WebRequest.h"
#include "storage/DataDirectoryLayout.h"
#include "storage/PreferenceStore.h"
#include "text/PercentCoding.h"
#include "text/Sha256.h"
#include "update/BundleInstaller.h"
#include "update/InstalledBundleManifest.h"

namespace velmora::update {

namespace fs = std::filesystem;
using Layout = storage::DataDirectoryLayout;
using engine::Log;

namespace {

engine::Result Refused(std::string message) {
  return engine::Result::Failure("server", "the manifest " + std::move(message));
}

// The top-level name of a manifest path ("build" of "build/app.js").
std::string_view TopLevel(std::string_view path) { return path.substr(0, path.find('/')); }

// Whether the installed copy of `file` is there as the manifest says: a
// regular file (never a link) of its size.
bool InstalledCopyFits(const fs::path& installed, const BundleManifest::File& file) {
  std::error_code ec;
  const fs::file_status status = fs::symlink_status(installed, ec);
  if (ec || !fs::is_regular_file(status)) return false;
  const auto size = fs::file_size(installed, ec);
  return !ec && size == file.size;
}

// Puts the installed copy at `staged`: a hard link shares the bytes, a copy
// stands in where the file system has none.
void Reuse(const fs::path& installed, const fs::path& staged) {
  fs::create_directories(staged.parent_path());
  std::error_code ec;
  // Once linked, both names share one file, so writing into the staged one in place would change
  // the installed bundle as well.
  fs::create_hard_link(installed, staged, ec);
  if (ec) fs::copy_file(installed, staged);
}

}  // namespace

DifferentialUpdate::DifferentialUpdate(fs::path dataDirectory, Offer offer)
    : data_(std::move(dataDirectory)), offer_(std::move(offer)) {}

DifferentialUpdate::~DifferentialUpdate() {
  // While planning, the staging is the plan's own: the next update begins by
  // emptying it.
  if (stage_ == Stage::FetchingManifest || stage_ == Stage::FetchingFiles) {
    // The transfers stop before the folder they write to goes. The completion is not called on
    // this way out.
    AbortAll();
    std::error_code ec;
    fs::remove_all(Staging(), ec);
  }
}

bool DifferentialUpdate::HasBundle(const fs::path& dataDirectory) {
  std::error_code ec;
  return fs::is_directory(fs::symlink_status(dataDirectory / Layout::kBundleFolder, ec));
}

std::string DifferentialUpdate::FileUrl(std::string_view manifestUrl, std::string_view path) {
  // The query is cut first because it may hold slashes of its own: v2/manifest.json?k=a/b with the
  // path build/app.js gives v2/build/app.js.
  std::string_view base = manifestUrl.substr(0, manifestUrl.find_first_of("?#"));
  const std::size_t scheme = base.find("://");
  const std::size_t authority = scheme == std::string_view::npos ? 0 : scheme + 3;
  const std::size_t slash = base.rfind('/');
  std::string folder(base);
  // Without a path after the host, the last slash belongs to the scheme's "://". For https that
  // begins at 5, so authority is 8 and the slash at 7 falls before it: a slash is added rather
  // than the host cut off.
  if (slash == std::string_view::npos || slash < authority) {
    folder += '/';
  } else {
    folder.resize(slash + 1);
  }
  return folder + text::PercentCoding::EncodePath(path);
}

fs::path DifferentialUpdate::Staging() const {
  return data_ / Layout::kUpdateState / Layout::kDifferentialStaging;
}

void DifferentialUpdate::Start(Progress progress, Completion completion) {
  engine::CheckMainThread();
  if (stage_ != Stage::Idle) throw std::logic_error("DifferentialUpdate::Start called twice");
  progress_ = std::move(progress);
  completion_ = std::move(completion);
  stage_ = Stage::FetchingManifest;
  net::RequestParams params;
  params.url = offer_.manifestUrl;
  params.timeoutSeconds = kManifestTimeoutSeconds;
  try {
    request_ = backend::WebRequestPump::Client().Send(
        std::move(params), [this](net::WebRequest& request) { OnManifest(request); });
  } catch (const std::invalid_argument& error) {
    Finish(engine::Result::Failure("server", error.what()));
  }
}

void DifferentialUpdate::OnManifest(const net::WebRequest& request) {
  // This transfer is over, so it is let go before a Finish below could have AbortAll abort it.
  request_.reset();
  // A transfer can succeed and still bring an error page, hence the test of the status, which is
  // then named when there is no error text.
  if (request.Result() != net::RequestResult::Success || request.Status() != 200) {
    const std::string why =
        request.Error().empty() ? "status " + std::to_string(request.Status()) : request.Error();
    Finish(engine::Result::Failure("network", "the manifest could not be fetched: " + why));
    return;
  }
  engine::Result planned;
  try {
    planned = Plan(request.Body());
  } catch (const std::exception& error) {
    planned = engine::Result::Failure("disk", error.what());
  }
  // Success here means only that the background plan has started; the update goes on in OnPlanned.
  if (!planned) Finish(planned);
}

void DifferentialUpdate::OnPlanned(const engine::Result& planned) {
  // Kept even if the plan failed, say for lack of space: it describes the installed bundle, which
  // the failure did not change.
  if (plan_.computed) {
    try {
      InstalledBundleManifest::Keep(data_, *plan_.computed);
    } catch (const fs::filesystem_error& error) {
      // Only a cost: the next update computes it again.
      Log::Warning(std::string("The bundle manifest is not kept: ") + error.what());
    }
  }
  if (!planned) {
    Finish(planned);
    return;
  }
  for (const std::size_t index : plan_.fetched) {
    // Each Fetch points into manifest_.files, so that vector must not change from here on.
    fetches_.push_back(Fetch{&manifest_.files[index]});
    bytesToFetch_ += manifest_.files[index].size;
  }
  plan_ = {};
  stage_ = Stage::FetchingFiles;
  ReportProgress();
  // With nothing to fetch, as when the new version only drops files, no OnFetched would come to
  // start the install.
  if (fetches_.empty()) {
    Install();
    return;
  }
  FetchMore();
}

engine::Result DifferentialUpdate::CheckManifest(const std::string& body) {
  if (!offer_.manifestSha256.empty() &&
      !text::Sha256::Matches(offer_.manifestSha256, text::Sha256::Of(body))) {
    return Refused("does not match its SHA-256");
  }
  try {
    manifest_ = BundleManifest::Parse(body);
  } catch (const std::invalid_argument& error) {
    return Refused(std::string("is not one: ") + error.what());
  }
  // Install passes on offer_.version together with these files, so the two have to agree.
  if (manifest_.version != offer_.version) {
    return Refused("names version " + manifest_.version + ", not " + offer_.version);
  }
  for (const BundleManifest::File& file : manifest_.files) {
    // Refused here, before anything is fetched, as the installer would refuse it.
    if (Layout::Refuses(Layout::Reader::BundleInstaller, TopLevel(file.path))) {
      return Refused("names \"" + file.path + "\", which is not the bundle's to write");
    }
  }
  return engine::Result::Success();
}

engine::Result DifferentialUpdate::Plan(const std::string& body) {
  if (engine::Result checked = CheckManifest(body); !checked) return checked;
  const std::string version = storage::PreferenceStore::GetHtmlVersion();
  std::optional<BundleManifest> kept = InstalledBundleManifest::ReadKept(data_, version);
  InstalledBundleManifest::StateFolder(data_);
  // Set before the task starts, so that from then on the destructor leaves the staging to it.
  stage_ = Stage::Planning;
  // The links or copies, and a manifest computed from the bundle on disk,
  // are file work: they run beside the frames. Nothing else reads the plan
  // until OnPlanned.
  unpack_.Start(
      engine::Runtime::Current(),
      [this, version, kept = std::move(kept)] {
        // Stored in plan_ rather than locally so that OnPlanned can keep it; it stays empty when a
        // kept manifest was found.
        if (!kept) plan_.computed = InstalledBundleManifest::OfBundleIn(data_, version);
        return LinkAndList(kept ? *kept : *plan_.computed);
      },
      [this](const engine::Result& planned) { OnPlanned(planned); });
  return engine::Result::Success();
}

engine::Result DifferentialUpdate::LinkAndList(const BundleManifest& installed) {
  // An earlier update may have left files here, and neither the link nor the copy in Reuse
  // replaces an existing one.
  fs::remove_all(Staging());
  fs::create_directories(Staging());
  std::uint64_t bytes = 0;
  for (std::size_t index = 0; index < manifest_.files.size(); ++index) {
    const BundleManifest::File& file = manifest_.files[index];
    const BundleManifest::File* old = installed.Find(file.path);
    const fs::path source = data_ / file.path;
    if (old && *old == file && InstalledCopyFits(source, file)) {
      Reuse(source, Staging() / file.path);
    } else {
      plan_.fetched.push_back(index);
      bytes += file.size;
    }
  }
  const fs::space_info space = fs::space(data_);
  // Twice the bytes to fetch must be free, measured after the reused files are in place. Halving
  // the free space avoids doubling bytes in the test. The message rounds up: 2600000 bytes need
  // 5200000, shown as 6 MB.
  if (space.available / 2 < bytes) {
    return engine::Result::Failure(
        "disk",
        "not enough free space: " + std::to_string((2 * bytes + 999999) / 1000000) + " MB needed");
  }
  return engine::Result::Success();
}

void DifferentialUpdate::FetchMore() {
  while (running_ < kParallelFetches && next_ < fetches_.size()) {
    const std::size_t index = next_++;
    Fetch& fetch = fetches_[index];
    const fs::path target = Staging() / fetch.file->path;
    try {
      fs::create_directories(target.parent_path());
      fetch.id = backend::WebRequestPump::Client().Download(
          FileUrl(offer_.manifestUrl, fetch.file->path), target,
          [this, index](const net::DownloadProgress& report) { OnFetchProgress(index, report); },
          [this, index](const net::DownloadResult& result) { OnFetched(index, result); });
    } catch (const std::exception& error) {
      Finish(engine::Result::Failure("disk", "\"" + fetch.file->path + "\": " + error.what()));
      return;
    }
    // Counted only after Download returns, so a throw leaves no count to take back. This relies on
    // OnFetched not running inside Download, where it would lower running_ before it was raised.
    fetch.running = true;
    ++running_;
  }
}

void DifferentialUpdate::OnFetchProgress(std::size_t index, const net::DownloadProgress& report) {
  Fetch& fetch = fetches_[index];
  // A body longer than announced counts no further than the file's size.
  const std::uint64_t received = std::min(report.received, fetch.file->size);
  // Only growth is added: after 500 bytes, a report of 800 adds 300 and one of 200 adds nothing,
  // so the total does not fall.
  bytesFetched_ += received - std::min(received, fetch.received);
  fetch.received = std::max(fetch.received, received);
  ReportProgress();
}

void DifferentialUpdate::OnFetched(std::size_t index, const net::DownloadResult& result) {
  Fetch& fetch = fetches_[index];
  // Cleared first, so that a Finish below does not abort a transfer that has already ended.
  fetch.running = false;
  --running_;
  if (engine::Result checked = CheckFetched(fetch, result); !checked) {
    Finish(checked);
    return;
  }
  // Adds what the reports left out: with 900 of 1000 bytes reported, 100 more. The cap in
  // OnFetchProgress keeps the difference from going below zero.
  bytesFetched_ += fetch.file->size - fetch.received;
  fetch.received = fetch.file->size;
  ReportProgress();
  if (++fetched_ == fetches_.size()) {
    Install();
    return;
  }
  FetchMore();
}

engine::Result DifferentialUpdate::CheckFetched(const Fetch& fetch,
                                                const net::DownloadResult& result) const {
  const std::string& path = fetch.file->path;
  if (!result.outcome) {
    return engine::Result::Failure(result.outcome.Party(),
                                   "\"" + path + "\": " + result.outcome.Message());
  }
  if (result.received != fetch.file->size) {
    return engine::Result::Failure("server", "\"" + path + "\" came with " +
                                                 std::to_string(result.received) + " bytes, not " +
                                                 std::to_string(fetch.file->size));
  }
  // The client hashed the body beside the transfer; the file is read again
  // only when it did not say.
  const std::string actual =
      result.sha256.empty() ? text::Sha256::OfFile((Staging() / path).string()) : result.sha256;
  if (!text::Sha256::Matches(fetch.file->sha256, actual)) {
    return engine::Result::Failure("server", "\"" + path + "\" does not match its SHA-256");
  }
  return engine::Result::Success();
}

void DifferentialUpdate::Install() {
  BundleInstaller installer(data_);
  // Read here, so the caller has to set archiveUrl before the last file arrives.
  installer.source = archiveUrl;
  // The flush, the commit and the renames run beside the frames; the record
  // follows on the main thread.
  installer.InstallStagedInBackground(
      unpack_, engine::Runtime::Current(), Staging(), offer_.version, manifest_,
      [this](const engine::Result& installed) { Finish(installed); });
}

void DifferentialUpdate::ReportProgress() {
  // An update with nothing to fetch counts as complete, which also avoids dividing by zero.
  // Division rounds down, so 999 of 1000 bytes give 99, and 100 appears only when everything is
  // in.
  const int percentage =
      bytesToFetch_ == 0 ? 100 : static_cast<int>(bytesFetched_ * 100 / bytesToFetch_);
  if (percentage == lastPercentage_) return;
  lastPercentage_ = percentage;
  if (progress_) progress_(static_cast<float>(percentage));
}

void DifferentialUpdate::AbortAll() {
  if (!backend::WebRequestPump::IsBound()) return;
  auto& client = backend::WebRequestPump::Client();
  if (request_) client.Abort(*request_);
  for (Fetch& fetch : fetches_) {
    if (fetch.running) client.Abort(fetch.id);
    fetch.running = false;
  }
  running_ = 0;
}

void DifferentialUpdate::Finish(const engine::Result& outcome) {
  // The first outcome wins; later calls return here, so the completion does not run twice.
  if (stage_ == Stage::Finished) return;
  // Transfers stop before their folder is removed, and completion_ runs last, when stage_ already
  // says Finished. An error of the removal is dropped, since the next plan empties the staging
  // again.
  AbortAll();
  stage_ = Stage::Finished;
  std::error_code ec;
  fs::remove_all(Staging(), ec);
  if (!outcome) Log::Warning("The differential update was not installed: " + outcome.Describe());
  if (completion_) completion_(outcome);
}

}  // namespace velmora::update
