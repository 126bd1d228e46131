#include "update/BundleInstaller.h"

#include <algorithm>
#include <memory>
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
#include "storage/DiskFlush.h"
#include "storage/PreferenceStore.h"
#include "update/BundleInstallerWork.h"
#include "update/InstalledBundleManifest.h"
#include "update/RejectedBundle.h"
#include "update/SwapCommit.h"

namespace velmora::update {

namespace fs = std::filesystem;
using velmora::engine::Log;
using Layout = storage::DataDirectoryLayout;

namespace {

// Top-level names that are the shell's own, never the bundle's: every name
// the layout keeps for the shell, and hidden names.
bool IsProtected(const std::string& name) {
  return Layout::Refuses(Layout::Reader::BundleInstaller, name);
}

// One top-level name of the data directory, nothing that leaves it.
bool IsOneName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of("/\\") == std::string::npos && name.find('\0') == std::string::npos;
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

std::vector<std::string> SortedNamesIn(const fs::path& folder) {
  std::vector<std::string> names;
  if (!Exists(folder)) return names;
  for (const auto& entry : fs::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

BundleInstaller::BundleInstaller(fs::path dataDirectory) : data_(std::move(dataDirectory)) {}

fs::path BundleInstaller::Work() const { return data_ / Layout::kBundleWork; }
fs::path BundleInstaller::Staged() const { return Work() / "staged"; }
fs::path BundleInstaller::Aside() const { return Work() / "old"; }
fs::path BundleInstaller::Generation() const { return Work() / "generation"; }
fs::path BundleInstaller::CommitFile() const { return Work() / "commit"; }
fs::path BundleInstaller::PlanFile() const { return Work() / "swap.json"; }
fs::path BundleInstaller::PreviousFolder() const {
  return data_ / Layout::kUpdateState / Layout::kPreviousBundle;
}

engine::Result BundleInstaller::Unfinished() {
  return engine::Result::Failure("disk",
                                 "An earlier update of the web content could not be finished.");
}

bool BundleInstaller::Reached(Step step) const { return !afterStep || afterStep(step); }

engine::Result BundleInstaller::Stage(const fs::path& archive, const std::string& version,
                                      bool debug, std::optional<BundleManifest>& manifest) const {
  try {
    fs::create_directories(Staged());
    // Unpacked in place from the mapping: no copy of the archive in memory.
    const archive::MappedFile mapped(archive);
    const engine::Result unpacked =
        archive::ZipExtractor::Extract(mapped.Bytes(), Staged().string(), debug, 0, limits);
    if (!unpacked) {
      RemoveWork();
      return UnpackFailure(unpacked);
    }
  } catch (const std::exception& error) {
    Log::Error(std::string("Error: the web bundle was not installed: ") + error.what());
    RemoveWork();
    return engine::Result::Failure("disk", error.what());
  }
  try {
    manifest = InstalledBundleManifest::OfBundleIn(Staged(), version);
  } catch (const std::runtime_error& error) {
    // Only a cost: the next differential update computes it from disk.
    Log::Warning(std::string("The bundle's manifest is not computed: ") + error.what());
  }
  // Every unpacked file reaches the disk before the commit names it.
  storage::DiskFlush::FileSystemOf(Staged());
  return engine::Result::Success();
}

engine::Result BundleInstaller::Install(const fs::path& archive, const std::string& version) {
  engine::CheckMainThread();
  if (!Recover()) return Unfinished();
  std::optional<BundleManifest> manifest;
  const auto staged = Stage(archive, version, core::GameManager::IsDebug(), manifest);
  if (!staged) return staged;
  return CommitStaged(version, manifest ? &*manifest : nullptr, true);
}

engine::Result BundleInstaller::InstallStaged(const fs::path& folder, const std::string& version,
                                              const BundleManifest& manifest) {
  engine::CheckMainThread();
  if (!Recover()) return Unfinished();
  if (auto moved = MoveIntoStaging(folder); !moved) return moved;
  return CommitStaged(version, &manifest, false);
}

engine::Result BundleInstaller::MoveIntoStaging(const fs::path& folder) const {
  try {
    fs::create_directories(Work());
    fs::rename(folder, Staged());
  } catch (const std::exception& error) {
    Log::Error(std::string("Error: the web bundle was not installed: ") + error.what());
    RemoveWork();
    return engine::Result::Failure("disk", error.what());
  }
  return engine::Result::Success();
}

engine::Result BundleInstaller::CommitStaged(const std::string& version,
                                             const BundleManifest* manifest, bool flushed) {
  try {
    std::string taken;
    if (!beside_) {
      taken = ShellNameStaged();
    } else if (!ShellNameStagedBeside(taken)) {
      return Interrupted();  // the owner ended: what is staged is left for Recover
    }
    if (!taken.empty()) {
      // Refused whole: a bundle that would replace the shell's own files or
      // a game is no bundle of this shell's.
      Log::Warning("The web bundle is not installed: its top-level \"" + taken +
                   "\" is the shell's own");
      RemoveWork();
      return Damaged();
    }
    // Every unpacked file reaches the disk before the commit names it.
    if (!flushed) storage::DiskFlush::FileSystemOf(Staged());
    if (!Reached(Step::Staged)) return Interrupted();
    // Forgotten before the commit: a crash after it never leaves the old
    // bundle's manifest beside the new bundle.
    InstalledBundleManifest::Forget(data_);
    SwapCommit commit;
    commit.version = version;
    commit.source = Staged().lexically_relative(data_);
    commit.names = SortedNamesIn(Staged());
    commit.aside = Aside().lexically_relative(data_);
    // A first installation has no bundle to keep for a rollback.
    if (const auto replaced = storage::AtomicFile::Read(data_ / Layout::kBundleVersion)) {
      fs::create_directories(Generation() / Layout::kPreviousContent);
      PreviousBundle{*replaced, commit.names, version, source, true}.Write(Generation() /
                                                                           Layout::kPreviousRecord);
      commit.aside = (Generation() / Layout::kPreviousContent).lexically_relative(data_);
      commit.then = SwapCommit::Then::KeepPrevious;
    }
    commit.Write(CommitFile(), PlanFile());
    if (!Reached(Step::Committed)) return Interrupted();
    if (!MoveIn(commit)) return Interrupted();
    if (beside_) {
      handover_->movedIn = commit;  // recorded by the main thread
      return engine::Result::Success();
    }
    if (!Record(commit)) return Interrupted();
  } catch (const std::exception& error) {
    // Before the commit nothing in place has changed; after it, Recover()
    // finishes the swap at the next installation or start.
    Log::Error(std::string("Error: the web bundle was not installed: ") + error.what());
    if (!Exists(CommitFile())) RemoveWork();
    return engine::Result::Failure("disk", error.what());
  }
  return Concluded(manifest, true);
}

engine::Result BundleInstaller::RecordMovedIn(const SwapCommit& commit,
                                              const BundleManifest* manifest) {
  try {
    if (!Record(commit)) return Interrupted();
  } catch (const std::exception& error) {
    // Committed: Recover() finishes the swap at the next installation or start.
    Log::Error(std::string("Error: the web bundle was not installed: ") + error.what());
    return engine::Result::Failure("disk", error.what());
  }
  return Concluded(manifest, false);
}

engine::Result BundleInstaller::Concluded(const BundleManifest* manifest, bool removeWork) const {
  // The commit first, always: the swap is done and must never run again.
  if (removeWork) {
    RemoveWork();
  } else {
    RemoveCommit();
  }
  if (manifest) {
    try {
      InstalledBundleManifest::Keep(data_, *manifest);
    } catch (const std::exception& error) {
      // The bundle is in place; the next differential update computes it.
      Log::Warning(std::string("The installed bundle's manifest is not kept: ") + error.what());
    }
  }
  return engine::Result::Success();
}

engine::Result BundleInstaller::Rollback() {
  engine::CheckMainThread();
  if (!Recover()) return Unfinished();
  const auto previous = Previous();
  if (!previous) {
    return engine::Result::Failure("installer", "there is no previous web bundle to restore");
  }
  try {
    // Remembered first: a crash later still keeps the splash from fetching
    // the same bundle again, and its trial then fails once more.
    RejectedBundle::Record(data_, previous->replacedBy, previous->url);
    const fs::path content = PreviousFolder() / Layout::kPreviousContent;
    SwapCommit commit;
    commit.version = previous->version;
    commit.source = content.lexically_relative(data_);
    commit.aside = Aside().lexically_relative(data_);
    commit.then = SwapCommit::Then::DropPrevious;
    commit.names = SortedNamesIn(content);
    for (const std::string& name : previous->names) {
      // What the rejected bundle added has no older namesake: it only goes.
      if (!std::binary_search(commit.names.begin(), commit.names.end(), name))
        commit.remove.push_back(name);
    }
    fs::create_directories(Work());
    commit.Write(CommitFile(), PlanFile());
    if (!Reached(Step::Committed)) return Interrupted();
    if (!Swap(commit)) return Interrupted();
  } catch (const std::exception& error) {
    Log::Error(std::string("Error: the previous web bundle was not restored: ") + error.what());
    if (!Exists(CommitFile())) RemoveWork();
    return engine::Result::Failure("disk", error.what());
  }
  RemoveWork();
  return engine::Result::Success();
}

std::optional<PreviousBundle> BundleInstaller::Previous() const {
  try {
    return PreviousBundle::Read(PreviousFolder() / Layout::kPreviousRecord);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

bool BundleInstaller::OnTrial() const {
  const auto previous = Previous();
  return previous && previous->trial;
}

void BundleInstaller::TrialPassed() {
  engine::CheckMainThread();
  auto previous = Previous();
  if (!previous || !previous->trial) return;
  previous->trial = false;
  try {
    previous->Write(PreviousFolder() / Layout::kPreviousRecord);
  } catch (const std::exception& error) {
    Log::Warning(std::string("The web bundle's first load is not recorded: ") + error.what());
  }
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

bool BundleInstaller::Displace(const std::string& name, const fs::path& aside) {
  const fs::path target = data_ / name;
  if (!Exists(target)) return true;
  if (Exists(aside / name)) {
    // Already moved aside once: what stands there now is neither bundle.
    fs::remove_all(target);
  } else {
    // Made only when needed: a finished swap's generation is not made again.
    fs::create_directories(aside);
    fs::rename(target, aside / name);
  }
  return Reached(Step::MovedAside);
}

bool BundleInstaller::Swap(const SwapCommit& commit) { return MoveIn(commit) && Record(commit); }

bool BundleInstaller::MoveIn(const SwapCommit& commit) {
  const fs::path source = data_ / commit.source;
  const fs::path aside = data_ / commit.aside;
  const std::vector<std::string> names = commit.legacy ? SortedNamesIn(source) : commit.names;
  for (const std::string& name : names) {
    if (!IsOneName(name) || IsProtected(name)) {
      Log::Warning("The web bundle's top-level \"" + name +
                   "\" is not installed: the name is reserved");
      continue;
    }
    // Gone from the source: moved in before a crash.
    if (!Exists(source / name)) continue;
    if (!Displace(name, aside)) return false;
    fs::rename(source / name, data_ / name);
    if (!Reached(Step::MovedIn)) return false;
  }
  for (const std::string& name : commit.remove) {
    if (IsOneName(name) && !IsProtected(name) && !Displace(name, aside)) return false;
  }
  // The renames reach the disk before the version names their result.
  storage::DiskFlush::Folder(data_);
  if (Exists(aside)) storage::DiskFlush::Folder(aside);
  return true;
}

bool BundleInstaller::Record(const SwapCommit& commit) {
  storage::PreferenceStore::SetHtmlVersion(commit.version);
  if (!Reached(Step::Recorded)) return false;
  return Finish(commit);
}

bool BundleInstaller::Finish(const SwapCommit& commit) {
  const fs::path state = data_ / Layout::kUpdateState;
  if (commit.then == SwapCommit::Then::KeepPrevious) {
    // Gone from the staging: kept before a crash.
    if (!Exists(Generation() / Layout::kPreviousRecord)) return Reached(Step::Kept);
    fs::create_directories(state);
    fs::permissions(state, static_cast<fs::perms>(Layout::kOwnerOnlyFolderMode));
    // The generation given up goes with the work folder, whose removal may
    // run beside the frames; a crash leaves it there for Recover.
    const fs::path retired = Work() / "retired";
    fs::remove_all(retired);
    if (Exists(PreviousFolder())) fs::rename(PreviousFolder(), retired);
    fs::rename(Generation(), PreviousFolder());
    storage::DiskFlush::Folder(state);
    return Reached(Step::Kept);
  }
  if (commit.then == SwapCommit::Then::DropPrevious) {
    fs::remove_all(PreviousFolder());
    storage::DiskFlush::Folder(state);
    return Reached(Step::Kept);
  }
  return true;
}

bool BundleInstaller::Recover() {
  engine::CheckMainThread();
  if (BundleInstallerWork::InUse()) {
    Log::Warning("The web bundle's work folder is in use beside the frames: it is left alone");
    return false;
  }
  if (!Exists(Work())) return true;
  try {
    if (const auto commit = SwapCommit::Read(CommitFile(), PlanFile())) {
      Log::Warning("Finishing a web-bundle installation that was interrupted");
      if (!Swap(*commit)) return false;
    }
  } catch (const std::exception& error) {
    Log::Error(
        std::string("Error: an interrupted web-bundle installation could not be finished: ") +
        error.what());
    return false;
  }
  return RemoveWork();
}

bool BundleInstaller::RemoveCommit() const {
  std::error_code ec;
  fs::remove(CommitFile(), ec);
  if (ec) {
    Log::Error("Error: the web-bundle update's commit could not be removed: " + ec.message());
    return false;
  }
  return true;
}

bool BundleInstaller::RemoveWork() const {
  // The commit goes first: a crash during the deletion then leaves only
  // leftovers, never a second run of the swap over a half-deleted folder.
  if (!RemoveCommit()) return false;
  std::error_code ec;
  fs::remove_all(Work(), ec);
  if (ec) {
    Log::Warning("Staging leftovers not removed yet: " + ec.message());
    return false;
  }
  return true;
}

}  // namespace velmora::update
