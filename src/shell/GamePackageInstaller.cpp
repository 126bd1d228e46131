#include "shell/GamePackageInstaller.h"

#include <system_error>

#include "archive/ZipExtractor.h"
#include "core/GameManager.h"
#include "engine/Log.h"
#include "engine/MainThread.h"
#include "storage/DataDirectoryLayout.h"

namespace velmora::shell {

namespace fs = std::filesystem;
using velmora::engine::Log;

namespace {

// Beside the target, hidden from a listing, and never a version text of its
// own (those carry no leading dot).
fs::path Beside(const fs::path& target, std::string_view mark) {
  return target.parent_path() /
         storage::DataDirectoryLayout::Beside(target.filename().string(), mark);
}

void RemoveQuietly(const fs::path& path) {
  std::error_code ec;
  fs::remove_all(path, ec);
  if (ec) Log::Warning("Error: cannot remove " + path.string() + ": " + ec.message());
}

// What the page is told of an archive that did not unpack: the limits' and
// the disk's refusals name their reason, damage does not.
engine::Result UnpackFailure(const engine::Result& unpacked) {
  if (unpacked.Party() == archive::ZipExtractor::kDamaged) {
    return engine::Result::Failure("archive", GamePackageInstaller::kUnpackFailed);
  }
  return engine::Result::Failure(unpacked.Party(),
                                 GamePackageInstaller::kRefused + ": " + unpacked.Message() + ".");
}

// The game's own folder, when an install that created it fails before
// anything of the game is in it.
void RemoveIfEmptyAndNew(const fs::path& folder, bool existed) {
  std::error_code ec;
  if (!existed) fs::remove(folder, ec);  // removes an empty folder only
}

// Unpacks `archive` into a fresh `staging` folder and checks its start page.
engine::Result Stage(const fs::path& archive, const fs::path& staging,
                     const archive::ExtractionLimits& limits) {
  std::error_code ec;
  RemoveQuietly(staging);  // left by an interrupted earlier install
  fs::create_directories(staging, ec);
  if (ec) {
    Log::Error("Error: cannot create folder " + staging.string() + ": " + ec.message());
    return engine::Result::Failure("disk", GamePackageInstaller::kUnpackFailed);
  }
  const engine::Result unpacked =
      archive::ZipExtractor::ExtractFile(archive, staging, core::GameManager::IsDebug(), limits);
  if (!unpacked) return UnpackFailure(unpacked);
  if (!fs::is_regular_file(staging / "index.html", ec)) {
    return engine::Result::Failure("archive", GamePackageInstaller::kNoStartPage);
  }
  return engine::Result::Success();
}

// Moves `staging` to `target`. An older copy is moved aside first and removed
// only once the new one is in place, so a failed move leaves it as it was.
engine::Result Place(const fs::path& staging, const fs::path& target, const fs::path& previous) {
  std::error_code ec;
  RemoveQuietly(previous);
  const bool hadTarget = fs::exists(fs::symlink_status(target, ec));
  if (hadTarget) {
    fs::rename(target, previous, ec);
    if (ec) {
      Log::Error("Error: cannot move " + target.string() + " aside: " + ec.message());
      return engine::Result::Failure("disk", GamePackageInstaller::kNotPlaced);
    }
  }
  fs::rename(staging, target, ec);
  if (ec) {
    Log::Error("Error: cannot move the game to " + target.string() + ": " + ec.message());
    if (hadTarget) {
      std::error_code back;
      fs::rename(previous, target, back);
    }
    return engine::Result::Failure("disk", GamePackageInstaller::kNotPlaced);
  }
  if (hadTarget) RemoveQuietly(previous);
  return engine::Result::Success();
}

}  // namespace

engine::Result GamePackageInstaller::Install(const fs::path& archive, const fs::path& target,
                                             const archive::ExtractionLimits& limits) {
  engine::CheckMainThread();
  const fs::path staging = Beside(target, storage::DataDirectoryLayout::kStagingMark);
  const fs::path previous = Beside(target, storage::DataDirectoryLayout::kPreviousMark);
  std::error_code ec;
  const bool gameFolderExisted = fs::exists(fs::symlink_status(target.parent_path(), ec));
  engine::Result result = Stage(archive, staging, limits);
  if (result) result = Place(staging, target, previous);
  if (!result) {
    RemoveQuietly(staging);
    RemoveIfEmptyAndNew(target.parent_path(), gameFolderExisted);
  }
  return result;
}

}  // namespace velmora::shell
