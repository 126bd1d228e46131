/*
 * Fills in the options for a download from the data directory and a slot name, so that starting,
 * resuming and forgetting a download agree on one parts folder.
 */
#include "storage/DownloadPlaces.h"

#include <utility>

#include "backend/PartialDownload.h"
#include "storage/DataDirectoryLayout.h"

namespace velmora::storage {

namespace {

net::DownloadOptions::FreeSpaceProbe& Probe() {
  // Built on first use and shared by the whole process, without a lock.
  static net::DownloadOptions::FreeSpaceProbe probe;
  return probe;
}

}  // namespace

net::DownloadOptions::FreeSpaceProbe DownloadPlaces::SetFreeSpaceProbe(
    net::DownloadOptions::FreeSpaceProbe probe) {
  // Handing the old probe back lets a caller restore it afterwards.
  return std::exchange(Probe(), std::move(probe));
}

std::filesystem::path DownloadPlaces::PartsFolder(const std::filesystem::path& data) {
  return data / DataDirectoryLayout::kUpdateState / DataDirectoryLayout::kPartialDownloads;
}

void DownloadPlaces::Forget(const std::filesystem::path& data, std::string_view slot) {
  backend::PartialDownload(PartsFolder(data), std::string(slot)).Discard();
}

backend::FileDownload::Options DownloadPlaces::For(const std::filesystem::path& data,
                                                   std::string_view slot,
                                                   std::string expectedSha256) {
  backend::FileDownload::Options options;
  options.keepIn = PartsFolder(data);
  options.slot = std::string(slot);
  options.expectedSha256 = std::move(expectedSha256);
  options.roomIn = data;
  // The probe is copied here, so replacing it later leaves options already made unchanged.
  options.freeSpace = Probe();
  return options;
}

}  // namespace velmora::storage
