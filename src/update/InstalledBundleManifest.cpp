/*
 * Keeps a description of the installed web bundle in one file of the update state, so that later
 * calls need not go through the bundle folder. Read tries that file first through ReadKept, falls
 * back to OfBundleIn and stores the result with Keep. Forget deletes the file, which makes the
 * following Read compute it again. The version the caller passes decides whether the kept file
 * counts.
 */
#include "update/InstalledBundleManifest.h"

#include <sys/stat.h>

#include <cerrno>
#include <stdexcept>
#include <system_error>

#include "engine/Log.h"
#include "engine/MainThread.h"
#include "storage/AtomicFile.h"
#include "storage/DataDirectoryLayout.h"

namespace velmora::update {

namespace fs = std::filesystem;
using Layout = storage::DataDirectoryLayout;

namespace {

constexpr std::string_view kBundlePrefix = "build/";

}  // namespace

fs::path InstalledBundleManifest::StateFolder(const fs::path& dataDirectory) {
  // mkdir makes a single level, so the data directory itself must already exist. EEXIST is
  // accepted, which lets Keep call this before each write.
  const fs::path folder = dataDirectory / Layout::kUpdateState;
  // Owner-only from the moment it has its name.
  if (::mkdir(folder.c_str(), Layout::kOwnerOnlyFolderMode) != 0 && errno != EEXIST) {
    throw fs::filesystem_error("the update state cannot be made", folder,
                               std::error_code(errno, std::generic_category()));
  }
  return folder;
}

fs::path InstalledBundleManifest::PathIn(const fs::path& dataDirectory) {
  return dataDirectory / Layout::kUpdateState / Layout::kInstalledManifest;
}

std::optional<BundleManifest> InstalledBundleManifest::ReadKept(const fs::path& dataDirectory,
                                                                const std::string& version) {
  engine::CheckMainThread();
  if (const auto kept = storage::AtomicFile::Read(PathIn(dataDirectory))) {
    try {
      // A file that does not parse counts like an absent one: the exception is logged and control
      // falls through to nullopt, so Read computes the manifest anew. Other exception types go on
      // to the caller.
      BundleManifest manifest = BundleManifest::Parse(*kept);
      if (manifest.version == version) return manifest;
    } catch (const std::invalid_argument& error) {
      engine::Log::Warning(std::string("The kept bundle manifest is unreadable: ") + error.what());
    }
  }
  return std::nullopt;
}

BundleManifest InstalledBundleManifest::Read(const fs::path& dataDirectory,
                                             const std::string& version) {
  if (auto kept = ReadKept(dataDirectory, version)) return std::move(*kept);
  BundleManifest manifest = OfBundleIn(dataDirectory, version);
  try {
    Keep(dataDirectory, manifest);
  } catch (const fs::filesystem_error& error) {
    // Only a cost: the next update computes it again.
    engine::Log::Warning(std::string("The bundle manifest is not kept: ") + error.what());
  }
  return manifest;
}

BundleManifest InstalledBundleManifest::OfBundleIn(const fs::path& root,
                                                   const std::string& version) {
  const fs::path folder = root / Layout::kBundleFolder;
  std::error_code ec;
  // symlink_status does not follow links, so a symbolic link in the folder's place counts as no
  // folder. A status that cannot be read ends here too, since its error goes into ec instead of
  // being thrown.
  if (!fs::is_directory(fs::symlink_status(folder, ec))) {
    BundleManifest none;
    none.version = version;
    return none;
  }
  return BundleManifest::OfFolder(folder, kBundlePrefix, version);
}

void InstalledBundleManifest::Keep(const fs::path& dataDirectory, const BundleManifest& manifest) {
  // Called for its side effect: the folder has to exist before the file can be written into it.
  StateFolder(dataDirectory);
  storage::AtomicFile::Write(PathIn(dataDirectory), manifest.ToJson(),
                             storage::AtomicFile::Access::OwnerOnly);
}

void InstalledBundleManifest::Forget(const fs::path& dataDirectory) {
  fs::remove(PathIn(dataDirectory));
}

}  // namespace velmora::update
