#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "archive/ExtractionLimits.h"
#include "engine/Result.h"
#include "update/BundleManifest.h"

namespace velmora::update {

// Installs a downloaded web-bundle archive into the data directory so that a
// failure or a crash at any moment leaves either the old or the new bundle
// whole, and the recorded version always names the bundle that is in place.
//
// The archive is unpacked, from a memory mapping of the file, into a staging
// folder inside the data directory. Only when every entry has unpacked is the
// swap committed (a small file naming the new version); then each top-level
// entry of the staged content replaces its namesake: the old one is renamed
// aside, the new one renamed in. The version is recorded after the last
// rename, and the aside entries and the staging folder are deleted last.
// An archive with a top-level entry that the shell keeps for itself (every
// name of DataDirectoryLayout's installer row, hidden names) or an installed
// game's folder is refused whole, as a damaged one is.
//
// A swap interrupted after its commit is finished by Recover() at the next
// start; anything staged without a commit is removed. Checks it runs on the main thread.
class BundleInstaller {
 public:
  // The points of an installation where a crash leaves a distinct state.
  enum class Step { Staged, Committed, MovedAside, MovedIn, Recorded };

  explicit BundleInstaller(std::filesystem::path dataDirectory);

  // Unpacks `archive`, swaps its content in and records `version` (as given)
  // as the web-bundle version. On failure the previous bundle and its
  // recorded version stay as they were. Never throws.
  engine::Result Install(const std::filesystem::path& archive, const std::string& version);

  // As Install, for a bundle already assembled in `folder` (inside the data
  // directory, laid out as an archive unpacks): the folder is moved into the
  // staging place and goes through the same commit, swap and record, and
  // `manifest` is kept as the installed bundle's. Never throws.
  engine::Result InstallStaged(const std::filesystem::path& folder, const std::string& version,
                               const BundleManifest& manifest);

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

 private:
  std::filesystem::path Work() const;
  std::filesystem::path Staged() const;
  std::filesystem::path Aside() const;
  std::filesystem::path CommitFile() const;
  bool Reached(Step step) const;
  // The first staged top-level name that is the shell's or a game's; "" if none.
  std::string ShellNameStaged() const;
  // Moves every staged top-level entry in place, then records `version`.
  // Returns false when abandoned by afterStep; throws filesystem errors.
  bool Swap(const std::string& version);
  // Whether the staged content takes a name of the shell's or a game's;
  // the staging is removed then.
  bool TakesShellName();
  // Commits the staged content, swaps it in and keeps `manifest` (none:
  // nothing kept) once the version is recorded. Returns false when
  // abandoned; throws filesystem errors.
  bool CommitAndSwap(const std::string& version, const BundleManifest* manifest);
  // The failure of an installation that threw; staging without a commit goes.
  engine::Result Failed(const std::exception& error);
  bool RemoveWork();

  std::filesystem::path data_;
};

}  // namespace velmora::update
