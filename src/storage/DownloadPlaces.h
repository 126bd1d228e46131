#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "backend/FileDownload.h"
#include "net/DownloadOptions.h"

namespace velmora::storage {

// Where the shell's own downloads keep their cut-off parts and whose disk
// must have room for them: the data directory's
// kUpdateState/kPartialDownloads folder, one slot per kind of download.
// Main thread.
class DownloadPlaces {
 public:
  DownloadPlaces() = delete;

  // The options of a download into the data directory `data` under `slot`
  // (one of DataDirectoryLayout's download slots), checked against
  // `expectedSha256` ("" for none).
  static backend::FileDownload::Options For(const std::filesystem::path& data,
                                            std::string_view slot, std::string expectedSha256);
  // How the downloads measure the free space of the data directory's disk;
  // empty (the default) for archive::FreeSpace. Tests stand in a nearly
  // full disk with it. Returns the probe it replaces.
  static net::DownloadOptions::FreeSpaceProbe SetFreeSpaceProbe(
      net::DownloadOptions::FreeSpaceProbe probe);
  // Drops what `slot` keeps of a cut-off download: nothing of it is wanted
  // any more (the bundle in place is the one offered). Never throws.
  static void Forget(const std::filesystem::path& data, std::string_view slot);
  // The folder of the kept parts in `data`.
  static std::filesystem::path PartsFolder(const std::filesystem::path& data);
};

}  // namespace velmora::storage
