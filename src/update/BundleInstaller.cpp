#include "update/BundleInstaller.h"

#include <optional>
#include <set>
#include <system_error>
#include <vector>

#include "archive/MappedFile.h"
#include "archive/ZipExtractor.h"
#include "core/GameManager.h"
#include "engine/Log.h"
#include "engine/MainThread.h"
#include "storage/AtomicFile.h"
#include "storage/DataDirectoryLayout.h"
#include "storage/PreferenceStore.h"
#include "update/InstalledBundleManifest.h"

namespace velmora::update {

namespace fs = std::filesystem;
using velmora::engine::Log;

namespace {

// Top-level names that are the shell's own, never the bundle's: every name
// the layout keeps for the shell, and hidden names.
bool IsProtected(const std::string& name) {
  return storage::DataDirectoryLayout::Refuses(
      storage::DataDirectoryLayout::Reader::BundleInstaller, name);
}

engine::Result Damaged() {
  return engine::Result::Failure("archive",
                                 "The downloaded content is damaged and could not be unpacked.");
}

bool Exists(const fs::path& path) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(path, ec));
}

// What the player is told of an archive that did not unpack: the limits'
// and the disk's refusals name their reason, damage is told as before.
engine::Result UnpackFailure(const engine::Result& unpacked) {
  if (unpacked.Party() == archive::ZipExtractor::kDamaged) return Damaged();
  return engine::Result::Failure(
      unpacked.Party(),
      "The downloaded content could not be unpacked: " + unpacked.Message() + ".");
}

// A test's crash point stopped the installation.
engine::Result Interrupted() { return engine::Result::Failure("installer", "interrupted"); }

}  // namespace

BundleInstaller::BundleInstaller(fs::path dataDirectory) : data_(std::move(dataDirectory)) {}

fs::path BundleInstaller::Work() const { return data_ / storage::DataDirectoryLayout::kBundleWork; }
fs::path BundleInstaller::Staged() const { return Work() / "staged"; }
fs::path BundleInstaller::Aside() const { return Work() / "old"; }
fs::path BundleInstaller::CommitFile() const { return Work() / "commit"; }

bool BundleInstaller::Reached(Step step) const { return !afterStep || afterStep(step); }

engine::Result BundleInstaller::Install(const fs::path& archive, const std::string& version) {
  engine::CheckMainThread();
  if (!Recover()) {
    return engine::Result::Failure("disk",
                                   "An earlier update of the web content could not be finished.");
  }
  try {
    fs::create_directories(Staged());
    fs::create_directories(Aside());
    {
      // Unpacked in place from the mapping: no copy of the archive in memory.
      const archive::MappedFile mapped(archive);
      const engine::Result unpacked = archive::ZipExtractor::Extract(
          mapped.Bytes(), Staged().string(), core::GameManager::IsDebug(), 0, limits);
      if (!unpacked) {
        RemoveWork();
        return UnpackFailure(unpacked);
      }
    }
    if (TakesShellName()) return Damaged();
    std::optional<BundleManifest> manifest;
    try {
      manifest = InstalledBundleManifest::OfBundleIn(Staged(), version);
    } catch (const std::runtime_error& error) {
      // Only a cost: the next differential update computes it from disk.
      Log::Warning(std::string("The bundle's manifest is not computed: ") + error.what());
    }
    if (!CommitAndSwap(version, manifest ? &*manifest : nullptr)) return Interrupted();
  } catch (const std::exception& error) {
    return Failed(error);
  }
  RemoveWork();
  return engine::Result::Success();
}

engine::Result BundleInstaller::InstallStaged(const fs::path& folder, const std::string& version,
                                              const BundleManifest& manifest) {
  engine::CheckMainThread();
  if (!Recover()) {
    return engine::Result::Failure("disk",
                                   "An earlier update of the web content could not be finished.");
  }
  try {
    fs::create_directories(Work());
    fs::rename(folder, Staged());
    fs::create_directories(Aside());
    if (TakesShellName()) return Damaged();
    if (!CommitAndSwap(version, &manifest)) return Interrupted();
  } catch (const std::exception& error) {
    return Failed(error);
  }
  RemoveWork();
  return engine::Result::Success();
}

bool BundleInstaller::TakesShellName() {
  const std::string taken = ShellNameStaged();
  if (taken.empty()) return false;
  // Refused whole: a bundle that would replace the shell's own files or a
  // game is no bundle of this shell's.
  Log::Warning("The web bundle is not installed: its top-level \"" + taken +
               "\" is the shell's own");
  RemoveWork();
  return true;
}

bool BundleInstaller::CommitAndSwap(const std::string& version, const BundleManifest* manifest) {
  if (!Reached(Step::Staged)) return false;
  // Forgotten before the commit: a crash after it never leaves the old
  // bundle's manifest beside the new bundle.
  InstalledBundleManifest::Forget(data_);
  storage::AtomicFile::Write(CommitFile(), version);
  if (!Reached(Step::Committed)) return false;
  if (!Swap(version)) return false;
  if (!manifest) return true;
  try {
    InstalledBundleManifest::Keep(data_, *manifest);
  } catch (const std::exception& error) {
    // The bundle is in place; the next differential update computes it.
    Log::Warning(std::string("The installed bundle's manifest is not kept: ") + error.what());
  }
  return true;
}

engine::Result BundleInstaller::Failed(const std::exception& error) {
  // Before the commit nothing in place has changed; after it, Recover()
  // finishes the swap at the next installation or start.
  Log::Error(std::string("Error: the web bundle was not installed: ") + error.what());
  std::error_code ec;
  if (!fs::exists(CommitFile(), ec)) RemoveWork();
  return engine::Result::Failure("disk", error.what());
}

std::string BundleInstaller::ShellNameStaged() const {
  std::set<std::string> games;
  for (const backend::Game& game : storage::PreferenceStore::GetGames())
    games.insert(game.gameType);
  for (const auto& entry : fs::directory_iterator(Staged())) {
    const std::string name = entry.path().filename().string();
    if (IsProtected(name) || games.contains(name)) return name;
  }
  return "";
}

bool BundleInstaller::Swap(const std::string& version) {
  std::vector<fs::path> entries;
  if (fs::exists(Staged())) {
    for (const auto& entry : fs::directory_iterator(Staged())) entries.push_back(entry.path());
  }
  std::sort(entries.begin(), entries.end());
  for (const fs::path& staged : entries) {
    const std::string name = staged.filename().string();
    if (IsProtected(name)) {
      Log::Warning("The web bundle's top-level \"" + name +
                   "\" is not installed: the name is reserved");
      continue;
    }
    const fs::path target = data_ / name;
    const fs::path aside = Aside() / name;
    if (Exists(target)) {
      if (Exists(aside)) {
        // Already moved aside once: what stands there now is neither bundle.
        fs::remove_all(target);
      } else {
        fs::rename(target, aside);
      }
      if (!Reached(Step::MovedAside)) return false;
    }
    fs::rename(staged, target);
    if (!Reached(Step::MovedIn)) return false;
  }
  storage::PreferenceStore::SetHtmlVersion(version);
  return Reached(Step::Recorded);
}

bool BundleInstaller::Recover() {
  engine::CheckMainThread();
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(Work(), ec))) return true;
  try {
    if (auto version = storage::AtomicFile::Read(CommitFile())) {
      Log::Warning("Finishing a web-bundle installation that was interrupted");
      fs::create_directories(Aside());
      if (!Swap(*version)) return false;
    }
  } catch (const std::exception& error) {
    Log::Error(
        std::string("Error: an interrupted web-bundle installation could not be finished: ") +
        error.what());
    return false;
  }
  return RemoveWork();
}

bool BundleInstaller::RemoveWork() {
  std::error_code ec;
  // The commit goes first: a crash during the deletion then leaves only
  // leftovers, never a second run of the swap over a half-deleted folder.
  fs::remove(CommitFile(), ec);
  if (ec) {
    Log::Error("Error: the web-bundle update's commit could not be removed: " + ec.message());
    return false;
  }
  fs::remove_all(Work(), ec);
  if (ec) {
    Log::Warning("Staging leftovers not removed yet: " + ec.message());
    return false;
  }
  return true;
}

}  // namespace velmora::update
