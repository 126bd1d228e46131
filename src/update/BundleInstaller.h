#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "archive/BackgroundUnpack.h"
#include "archive/ExtractionLimits.h"
#include "engine/Result.h"
#include "engine/Runtime.h"
#include "update/BundleManifest.h"
#include "update/PreviousBundle.h"
#include "update/SwapCommit.h"

namespace velmora::update {

// Installs a downloaded web-bundle archive into the data directory, and puts
// the previous bundle back when the new one fails its first load, so that a
// failure or a crash at any moment leaves either the old or the new bundle
// whole, and the recorded version always names the bundle that is in place.
//
// The archive is unpacked, from a memory mapping of the file, into a staging
// folder inside the data directory, and flushed to the disk. Only then is the
// swap planned and committed (SwapCommit: what to move and record);
// then each top-level entry of the staged content replaces its namesake: the
// old one is renamed aside, the new one renamed in. The version is recorded
// after the last rename. What was moved aside becomes the previous bundle
// (one generation, with its version, under .update-state), so a rollback is
// the same swap run the other way: renames, not a download. The staging
// folder is deleted last.
// An archive with a top-level entry that the shell keeps for itself (every
// name of DataDirectoryLayout's installer row, hidden names) or an installed
// game's folder is refused whole, as a damaged one is.
//
// A swap interrupted after its commit is finished by Recover() at the next
// start; anything staged without a commit is removed. Checks it runs on the main thread.
class BundleInstaller {
 public:
  // The points of an installation or rollback where a crash leaves a
  // distinct state. Kept: the previous generation is kept (an installation
  // over a recorded bundle) or used up (a rollback).
  enum class Step { Staged, Committed, MovedAside, MovedIn, Recorded, Kept };

  explicit BundleInstaller(std::filesystem::path dataDirectory);

  // Unpacks `archive`, swaps its content in and records `version` (as given)
  // as the web-bundle version; the bundle it replaced is kept, and the new
  // one is on trial until TrialPassed() or Rollback(). On failure the
  // previous bundle and its recorded version stay as they were. Never throws.
  engine::Result Install(const std::filesystem::path& archive, const std::string& version);

  // As Install, with the file work on `worker`'s thread while the frames go
  // on: the unpack into the staging folder, the manifest's hashing, the
  // flush, then the commit and the renames with their flushes, in the same
  // order and with the same steps; the check of the staged names against
  // the installed games is asked of the main thread. The record of the
  // version, the previous generation and the kept manifest follow on the
  // main thread, where `done` then gets the outcome (never during this
  // call), so the recorded version never runs ahead of it. Until then
  // every installer of the process leaves the work folder alone: Recover(),
  // and so Install, InstallStaged and Rollback, fail as over an unfinished
  // installation. After a success the
  // work folder's leftovers (the generation given up among them) are
  // removed on `worker`'s thread, under the same rule. An owner of `worker`
  // that ends first drops the outcome and waits for work in progress: one
  // ending before the commit leaves only the staging, removed by the next
  // Recover(); one ending after it leaves the commit, which the next
  // Recover() finishes, as a crash at that step would.
  void InstallInBackground(archive::BackgroundUnpack& worker, engine::Runtime& runtime,
                           const std::filesystem::path& archive, const std::string& version,
                           std::function<void(const engine::Result&)> done);

  // As Install, for a bundle already assembled in `folder` (inside the data
  // directory, laid out as an archive unpacks): the folder is moved into the
  // staging place and goes through the same commit, swap, record and
  // previous generation, and `manifest` is kept as the installed bundle's.
  // Never throws.
  engine::Result InstallStaged(const std::filesystem::path& folder, const std::string& version,
                               const BundleManifest& manifest);
  // As InstallStaged, with the flush of the staged files, the commit and
  // the renames on `worker`'s thread, and the outcome handed to `done` on the
  // main thread, as InstallInBackground does.
  void InstallStagedInBackground(archive::BackgroundUnpack& worker, engine::Runtime& runtime,
                                 const std::filesystem::path& folder, const std::string& version,
                                 const BundleManifest& manifest,
                                 std::function<void(const engine::Result&)> done);

  // Puts the previous bundle back in place of the current one, records its
  // version, remembers the current version and archive URL as rejected
  // (RejectedBundle) and gives the previous generation up: the restored
  // bundle stays. Fails, changing nothing, when there is no previous bundle.
  // Never throws.
  engine::Result Rollback();

  // The kept previous generation's record; nullopt when there is none.
  std::optional<PreviousBundle> Previous() const;
  // Whether the bundle in place has its first load still to pass.
  bool OnTrial() const;
  // The bundle in place loaded well: it is no longer on trial. Never throws.
  void TrialPassed();

  // Finishes a committed swap left half-way and removes staging leftovers.
  // Returns false, with the failure logged, when that could not be done (an
  // installation must not start over what is left then). Never throws.
  bool Recover();

  // Called after each step; returning false abandons the installation right
  // there, leaving the disk as a crash at that point would (for tests of
  // Recover). Unset, every step goes on.
  std::function<bool(Step)> afterStep;

  // What the bundle's archive may unpack to; an archive beyond them, or
  // beyond the free space, is refused before anything of it is written.
  archive::ExtractionLimits limits;

  // Where the installed archive came from (its URL), kept with the previous
  // generation so that a rejection names it.
  std::string source;

 private:
  std::filesystem::path Work() const;
  std::filesystem::path Staged() const;
  std::filesystem::path Aside() const;
  std::filesystem::path Generation() const;
  std::filesystem::path CommitFile() const;
  std::filesystem::path PlanFile() const;
  std::filesystem::path PreviousFolder() const;
  bool Reached(Step step) const;
  // The first staged top-level name that is the shell's or a game's; "" if none.
  std::string ShellNameStaged() const;
  // Unpacks `archive` into Staged(), computes its manifest into `manifest`
  // (left empty when it cannot be) and flushes it to the disk; removes the
  // work folder on failure. Any thread.
  engine::Result Stage(const std::filesystem::path& archive, const std::string& version, bool debug,
                       std::optional<BundleManifest>& manifest) const;
  // Moves `folder` to Staged(); removes the work folder on failure.
  engine::Result MoveIntoStaging(const std::filesystem::path& folder) const;
  // Installs what is staged under Staged() as `version`: the checks, the
  // commit, the swap and the previous generation, then keeps `manifest`
  // (none: nothing kept) as the installed bundle's. The one path of every
  // installation. Returns Interrupted() when abandoned by afterStep.
  // With `flushed`, the staged files have reached the disk already.
  engine::Result CommitStaged(const std::string& version, const BundleManifest* manifest,
                              bool flushed);
  // Moves `commit`'s entries in place, then records its version, then deals
  // with the previous generation. Returns false when abandoned by afterStep;
  // throws filesystem errors.
  bool Swap(const SwapCommit& commit);
  // Swap's halves: the renames and their flushes, then the record and the
  // previous generation.
  bool MoveIn(const SwapCommit& commit);
  bool Record(const SwapCommit& commit);
  // The main thread's end of a commit moved in on an unpack thread: the
  // record, the previous generation, the commit's removal (the work
  // folder's left for later) and `manifest` kept.
  engine::Result RecordMovedIn(const SwapCommit& commit, const BundleManifest* manifest);
  // After the record: removes the commit (with `removeWork`, the whole work
  // folder), then keeps `manifest` (none: nothing kept).
  engine::Result Concluded(const BundleManifest* manifest, bool removeWork) const;
  // Moves what stands at `name` in the data directory into `aside`.
  bool Displace(const std::string& name, const std::filesystem::path& aside);
  bool Finish(const SwapCommit& commit);
  // Removes the commit only; false, logged, when it could not be.
  bool RemoveCommit() const;
  bool RemoveWork() const;
  using Hold = std::shared_ptr<char>;
  // A copy of this installer for an unpack thread, with a new handover: the
  // check of the staged names asked of the main thread, the commit moved in
  // and handed over for the main thread to record.
  BundleInstaller Beside() const;
  // The main thread's half of a background installation whose unpack
  // thread ran `beside`: records what was moved in, ends `staging`, then
  // removes the work folder beside the frames after a success (every other
  // installer leaving it alone), then hands the outcome to `done`.
  archive::BackgroundUnpack::Done AfterBackground(
      const BundleInstaller& beside, archive::BackgroundUnpack& worker, engine::Runtime& runtime,
      Hold staging, std::function<void(const engine::Result&)> done) const;
  // ShellNameStaged() run on the main thread for an unpack thread, into
  // `taken`; false when the worker's owner ended first. Throws as it does.
  bool ShellNameStagedBeside(std::string& taken) const;
  // The failure of an installation over one that could not be finished.
  static engine::Result Unfinished();

  std::filesystem::path data_;
  // What an unpack thread hands to the main thread.
  struct Handover {
    std::optional<BundleManifest> manifest;
    std::optional<SwapCommit> movedIn;  // moved in, to be recorded
  };
  // Set in Beside()'s copy.
  bool beside_ = false;
  std::shared_ptr<Handover> handover_;
};

}  // namespace velmora::update
