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

}  // namespace

engine::Result GamePackageInstaller::Install(const fs::path& archive, const fs::path& target) {
  engine::CheckMainThread();
  const fs::path staging = Beside(target, storage::DataDirectoryLayout::kStagingMark);
  const fs::path previous = Beside(target, storage::DataDirectoryLayout::kPreviousMark);
  std::error_code ec;
  RemoveQuietly(staging);  // left by an interrupted earlier install
  fs::create_directories(staging, ec);
  if (ec) {
    Log::Error("Error: cannot create folder " + staging.string() + ": " + ec.message());
    return engine::Result::Failure("disk", kUnpackFailed);
  }
  if (!archive::ZipExtractor::ExtractFile(archive, staging, core::GameManager::IsDebug())) {
    RemoveQuietly(staging);
    return engine::Result::Failure("archive", kUnpackFailed);
  }
  if (!fs::is_regular_file(staging / "index.html", ec)) {
    RemoveQuietly(staging);
    return engine::Result::Failure("archive", kNoStartPage);
  }
  // An older copy is moved aside first and removed only once the new one is
  // in place, so a failed move leaves it as it was.
  RemoveQuietly(previous);
  const bool hadTarget = fs::exists(fs::symlink_status(target, ec));
  if (hadTarget) {
    fs::rename(target, previous, ec);
    if (ec) {
      Log::Error("Error: cannot move " + target.string() + " aside: " + ec.message());
      RemoveQuietly(staging);
      return engine::Result::Failure("disk", kNotPlaced);
    }
  }
  fs::rename(staging, target, ec);
  if (ec) {
    Log::Error("Error: cannot move the game to " + target.string() + ": " + ec.message());
    if (hadTarget) {
      std::error_code back;
      fs::rename(previous, target, back);
    }
    RemoveQuietly(staging);
    return engine::Result::Failure("disk", kNotPlaced);
  }
  if (hadTarget) RemoveQuietly(previous);
  return engine::Result::Success();
}

}  // namespace velmora::shell
