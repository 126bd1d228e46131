#include "shell/GamePackageInstaller.h"

#include <map>
#include <set>
#include <system_error>

#include "archive/ZipExtractor.h"
#include "core/GameManager.h"
#include "engine/Log.h"
#include "engine/MainThread.h"
#include "shell/GameRequest.h"
#include "storage/DataDirectoryLayout.h"
#include "storage/DiskFlush.h"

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

bool RemoveCounted(const fs::path& path) {
  std::error_code ec;
  const auto removed = fs::remove_all(path, ec);
  if (ec) Log::Warning("Error: cannot remove " + path.string() + ": " + ec.message());
  return !ec && removed > 0;
}

// The version a working entry ".<version><mark>" stands beside; "" if `name`
// is no such entry.
std::string MarkedVersion(const std::string& name, std::string_view mark) {
  if (!storage::DataDirectoryLayout::IsHidden(name) || name.size() <= mark.size() + 1 ||
      !name.ends_with(mark)) {
    return "";
  }
  return name.substr(1, name.size() - 1 - mark.size());
}

// In one game's folder: staging removed, an aside copy put back where its
// version is missing (the install stopped between its two renames).
int TidyWorkingEntries(const fs::path& game) {
  int count = 0;
  std::error_code ec;
  std::vector<fs::path> children;
  for (fs::directory_iterator it(game, ec), end; !ec && it != end; it.increment(ec)) {
    children.push_back(it->path());
  }
  for (const fs::path& child : children) {
    const std::string name = child.filename().string();
    if (!MarkedVersion(name, storage::DataDirectoryLayout::kStagingMark).empty()) {
      count += RemoveCounted(child) ? 1 : 0;
      continue;
    }
    const std::string version = MarkedVersion(name, storage::DataDirectoryLayout::kPreviousMark);
    if (version.empty()) continue;
    std::error_code missing;
    if (!fs::exists(fs::symlink_status(game / version, missing))) {
      std::error_code back;
      fs::rename(child, game / version, back);
      if (!back) {
        Log::Warning("Put back " + (game / version).string() + " from an interrupted install");
        continue;
      }
    }
    count += RemoveCounted(child) ? 1 : 0;
  }
  return count;
}

// An installed version: a folder named as a version text, with its start page.
bool IsVersionFolder(const fs::path& path) {
  const std::string name = path.filename().string();
  if (name.empty() || storage::DataDirectoryLayout::IsHidden(name)) return false;
  std::error_code ec;
  return fs::is_directory(fs::symlink_status(path, ec)) &&
         fs::is_regular_file(path / "index.html", ec);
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
                     const archive::ExtractionLimits& limits, bool debug) {
  std::error_code ec;
  RemoveQuietly(staging);  // left by an interrupted earlier install
  fs::create_directories(staging, ec);
  if (ec) {
    Log::Error("Error: cannot create folder " + staging.string() + ": " + ec.message());
    return engine::Result::Failure("disk", GamePackageInstaller::kUnpackFailed);
  }
  const engine::Result unpacked =
      archive::ZipExtractor::ExtractFile(archive, staging, debug, limits);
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

void GamePackageInstaller::RemoveVersion(const fs::path& target) {
  RemoveQuietly(target);
  std::error_code ec;
  if (fs::is_empty(target.parent_path(), ec) && !ec) fs::remove(target.parent_path(), ec);
}

int GamePackageInstaller::RemoveLeftovers(const fs::path& data,
                                          const std::vector<backend::Game>& recorded) {
  std::map<std::string, std::set<std::string>> versions;
  for (const backend::Game& game : recorded) {
    versions[game.gameType].insert(GameRequest::VersionText(game.version));
  }
  int count = 0;
  std::error_code ec;
  for (fs::directory_iterator it(data, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string type = it->path().filename().string();
    std::error_code kind;
    if (GameRequest::IsShellName(type) || !fs::is_directory(it->symlink_status(kind))) continue;
    count += TidyWorkingEntries(it->path());
    const auto known = versions.find(type);
    if (known == versions.end()) continue;  // no game's: not the shell's to clear
    std::vector<fs::path> retired;
    for (fs::directory_iterator v(it->path(), kind), vEnd; !kind && v != vEnd; v.increment(kind)) {
      const std::string version = v->path().filename().string();
      if (IsVersionFolder(v->path()) && !known->second.contains(version)) {
        retired.push_back(v->path());
      }
    }
    for (const fs::path& path : retired) count += RemoveCounted(path) ? 1 : 0;
  }
  if (count > 0) {
    Log::Info("Removed " + std::to_string(count) +
              " game folders left by interrupted installs or older versions");
  }
  return count;
}

engine::Result GamePackageInstaller::Install(const fs::path& archive, const fs::path& target,
                                             const archive::ExtractionLimits& limits) {
  engine::CheckMainThread();
  return InstallFiles(archive, target, limits, core::GameManager::IsDebug());
}

engine::Result GamePackageInstaller::InstallFiles(const fs::path& archive, const fs::path& target,
                                                  const archive::ExtractionLimits& limits,
                                                  bool debug) {
  const fs::path staging = Beside(target, storage::DataDirectoryLayout::kStagingMark);
  const fs::path previous = Beside(target, storage::DataDirectoryLayout::kPreviousMark);
  std::error_code ec;
  const bool gameFolderExisted = fs::exists(fs::symlink_status(target.parent_path(), ec));
  engine::Result result = Stage(archive, staging, limits, debug);
  // The unpacked files reach the disk before they are placed, and the
  // renames before the caller records the version: one flush for the lot.
  if (result) storage::DiskFlush::FileSystemOf(staging);
  if (result) result = Place(staging, target, previous);
  if (result) {
    storage::DiskFlush::Folder(target.parent_path());
    if (!gameFolderExisted) storage::DiskFlush::Folder(target.parent_path().parent_path());
  }
  if (!result) {
    RemoveQuietly(staging);
    RemoveIfEmptyAndNew(target.parent_path(), gameFolderExisted);
  }
  return result;
}

}  // namespace velmora::shell
