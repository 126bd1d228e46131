#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "update/BundleManifest.h"

namespace velmora::update {

// The manifest of the web bundle in place, kept under the data directory's
// update state so that a differential update knows what it may reuse
// without reading the whole bundle. The bundle installer forgets it before a
// swap is committed and keeps the new one after the version is recorded, so
// a kept manifest always names the recorded version; one that does not
// (a crash between the two, a bundle put back) is computed again from the
// bundle folder. Checks it runs on the main thread.
class InstalledBundleManifest {
 public:
  InstalledBundleManifest() = delete;

  // The update-state folder, made owner-only if it is missing. Throws
  // std::filesystem::filesystem_error when it cannot be made.
  static std::filesystem::path StateFolder(const std::filesystem::path& dataDirectory);

  // The kept manifest when it parses and names `version`; otherwise the
  // bundle on disk (OfBundleIn), which is then kept. Throws
  // std::runtime_error when the folder cannot be read.
  static BundleManifest Read(const std::filesystem::path& dataDirectory,
                             const std::string& version);
  // The kept manifest when it parses and names `version`; none otherwise.
  static std::optional<BundleManifest> ReadKept(const std::filesystem::path& dataDirectory,
                                                const std::string& version);

  // Keeps `manifest` as the installed bundle's, replacing the file atomically.
  // Throws std::filesystem::filesystem_error on failure.
  static void Keep(const std::filesystem::path& dataDirectory, const BundleManifest& manifest);

  // Removes the kept manifest; nothing when there is none. Throws
  // std::filesystem::filesystem_error on failure.
  static void Forget(const std::filesystem::path& dataDirectory);

  // The manifest of the bundle folder beneath `root` (the data directory or
  // a staging folder): every file of "build/", none when there is no folder.
  // Throws std::runtime_error when the folder cannot be read. Any thread.
  static BundleManifest OfBundleIn(const std::filesystem::path& root, const std::string& version);

  // Where the manifest is kept.
  static std::filesystem::path PathIn(const std::filesystem::path& dataDirectory);
};

}  // namespace velmora::update
