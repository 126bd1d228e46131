/*
 * Packs a folder of web pages into one pack per version and has the demo backend advertise the
 * newest. PublishFirst and the watcher's Repack both go through Publish, which hands a pack to the
 * backend only after it was written and its manifest read back. version_ is shared by the two
 * without a lock, so PublishFirst has to return before Watch starts. Reinstall stands apart: it
 * runs on the main thread and puts a finished pack into the running shell.
 */
#include "demo/DemoBundle.h"

#include <system_error>
#include <utility>

#include "demo/DemoArchive.h"
#include "demo/DemoVersions.h"
#include "engine/Log.h"
#include "engine/MainThread.h"
#include "engine/Runtime.h"
#include "shell/PageHost.h"
#include "storage/AtomicFile.h"
#include "storage/DataDirectoryLayout.h"
#include "update/BundleInstaller.h"
#include "update/BundleManifest.h"

namespace velmora::demo {

namespace fs = std::filesystem;

namespace {

// The bundle's key in the demo's versions file.
constexpr const char* kVersionsKey = "bundle";
// Beside that file in the demo backend's folder: one pack per version.
constexpr const char* kVersionsFile = "versions.json";
constexpr const char* kPacksFolder = "packs";

}  // namespace

DemoBundle::DemoBundle(fs::path pages, fs::path dataDirectory, DemoBackend& backend)
    : pages_(std::move(pages)),
      versionsFile_(dataDirectory / storage::DataDirectoryLayout::kDemoBackend / kVersionsFile),
      packs_(dataDirectory / storage::DataDirectoryLayout::kDemoBackend / kPacksFolder),
      backend_(backend) {}

// The watcher's callback uses this object, so it is stopped before the members go.
DemoBundle::~DemoBundle() { StopWatching(); }

engine::Result DemoBundle::PublishFirst(int version) {
  std::error_code error;
  // A folder that does not exist yet counts as removed, not as an error.
  fs::remove_all(packs_, error);
  if (error) return engine::Result::Failure("disk", "cannot clear " + packs_.string());
  PackedBundle pack;
  return Publish(version, pack);
}

// Fills `pack` step by step and returns at the first failure, before version_ or the backend has
// changed, so the previous pack stays advertised.
engine::Result DemoBundle::Publish(int version, PackedBundle& pack) {
  pack.version = version;
  pack.path = PackedBundle::PathOf(version);
  pack.folder = packs_ / std::to_string(version);
  const engine::Result packed = update::BundlePacker::Pack(
      pages_, std::to_string(version), backend_.BaseUrl() + pack.path, pack.folder, pack.published);
  if (!packed) return packed;
  // The archive, the manifest and the versions file are named here; the loop below adds the files
  // that the manifest lists.
  pack.names = {std::string(update::BundlePacker::kArchive),
                std::string(update::BundlePacker::kManifest),
                std::string(update::BundlePacker::kVersions)};
  try {
    const auto text = storage::AtomicFile::Read(pack.folder / update::BundlePacker::kManifest);
    for (const auto& file : update::BundleManifest::Parse(text.value_or("")).files) {
      pack.names.insert(file.path);
    }
  } catch (const std::exception& error) {
    return engine::Result::Failure("disk",
                                   std::string("cannot read the pack back: ") + error.what());
  }
  version_ = version;
  // The backend gets a copy, because Repack still passes its own pack to published_.
  backend_.PublishBundle(pack);
  return engine::Result::Success();
}

bool DemoBundle::Watch(Published published, Failed failed, std::string& why) {
  // Both callbacks are set before the watcher starts, since Repack may call them from its thread
  // right away.
  published_ = std::move(published);
  failed_ = std::move(failed);
  watcher_ = std::make_unique<FolderWatcher>(pages_, kQuiet, [this] { Repack(); });
  return watcher_->Start(why);
}

void DemoBundle::StopWatching() {
  if (watcher_) watcher_->Stop();
  watcher_.reset();
}

// Turns failures of every step, thrown or returned, into one text, so that failed_ is called from
// a single place.
void DemoBundle::Repack() {
  int version = 0;
  PackedBundle pack;
  std::string failure;
  try {
    DemoVersions versions(versionsFile_);
    // The prefix has to be the one CollectBundle uses in DemoCommand.cpp: names are part of the
    // fingerprint, so another prefix would make unchanged pages look new.
    version = versions.VersionOf(kVersionsKey,
                                 DemoArchive::Fingerprint(DemoArchive::Collect(pages_, "build/")));
    if (version == version_) return;  // saved as it was
    const engine::Result packed = Publish(version, pack);
    // Saved after publishing, so a version whose pack failed is not written down as used.
    if (packed) versions.Save();
    failure = packed ? "" : packed.Message();
  } catch (const std::exception& error) {
    failure = error.what();
  }
  if (!failure.empty()) {
    if (failed_) {
      failed_("cannot pack " + pages_.string() + ": " + failure +
              "; still serving web bundle version " + std::to_string(version_));
    }
    return;
  }
  if (published_) published_(pack);
}

void DemoBundle::Reinstall(engine::Runtime& runtime, const PackedBundle& pack) {
  engine::CheckMainThread();
  // Installs straight from the pack's folder on disk, without a download from the backend.
  const engine::Result installed =
      update::BundleInstaller(runtime.DataDirectory())
          .Install(pack.folder / update::BundlePacker::kArchive, pack.published.versionCode);
  if (!installed) {
    engine::Log::Warning("Demo: web bundle version " + pack.published.versionCode +
                         " was not installed: " + installed.Describe());
    return;
  }
  // As the page's own "Refresh": the page last handed to the web view.
  const auto& host = shell::PageHost::Instance;
  if (!host) return;  // the dashboard is not up yet; it loads what is installed
  if (auto* page = host->Page()) page->LoadUrl(host->uri);
}

}  // namespace velmora::demo
