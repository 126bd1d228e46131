#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "backend/FileDownload.h"

namespace velmora::storage {

// Where the shell's own downloads keep their cut-off parts and whose disk
// must have room for them: the data directory's
// kUpdateState/kPartialDownloads folder, one slot per kind of download.
// Pure: any thread.
class DownloadPlaces {
 public:
  DownloadPlaces() = delete;

  // The options of a download into the data directory `data` under `slot`
  // (one of DataDirectoryLayout's download slots), checked against
  // `expectedSha256` ("" for none).
  static backend::FileDownload::Options For(const std::filesystem::path& data,
                                            std::string_view slot, std::string expectedSha256);
  // The folder of the kept parts in `data`.
  static std::filesystem::path PartsFolder(const std::filesystem::path& data);
};

}  // namespace velmora::storage
