#include "archive/FreeSpace.h"

#include <sys/statvfs.h>

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <utility>

namespace velmora::archive {

namespace {

namespace fs = std::filesystem;

// Free space must hold the declared sizes plus a sixteenth, a block per file
// and this much for everything else on the disk.
constexpr std::uint64_t kSpaceReserveBytes = 16 * 1024 * 1024;

// The nearest folder that exists at or above `folder`, so measuring creates
// nothing.
fs::path NearestExisting(const std::string& folder) {
  std::error_code ec;
  fs::path existing = fs::absolute(folder, ec);
  while (!existing.empty() && !fs::exists(existing, ec) && existing != existing.parent_path()) {
    existing = existing.parent_path();
  }
  return existing;
}

// The file system's block size and free bytes where `folder` is or would be.
std::optional<std::pair<std::uint64_t, std::uint64_t>> Measure(const std::string& folder) {
  const fs::path existing = NearestExisting(folder);
  struct statvfs space {};
  if (existing.empty() || ::statvfs(existing.c_str(), &space) != 0) return std::nullopt;
  const std::uint64_t block = std::max<std::uint64_t>(space.f_frsize, 1);
  return std::pair{block, static_cast<std::uint64_t>(space.f_bavail) * block};
}

}  // namespace

std::optional<std::uint64_t> FreeSpace::Available(const std::string& folder) {
  const auto measured = Measure(folder);
  if (!measured) return std::nullopt;
  return measured->second;
}

std::optional<std::string> FreeSpace::Shortfall(const std::string& outFolder,
                                                std::uint64_t declared, std::size_t files,
                                                Shortage* shortage) {
  const auto measured = Measure(outFolder);
  if (!measured) return std::nullopt;
  const auto [block, free] = *measured;
  const std::uint64_t perFile = std::min<std::uint64_t>(files, UINT64_MAX / 4 / block);
  const std::uint64_t needed = declared + declared / 16 + perFile * block + kSpaceReserveBytes;
  if (needed <= free) return std::nullopt;
  if (shortage != nullptr) *shortage = {needed, free};
  return "refused archive: its files need " + std::to_string(declared) + " bytes and " + outFolder +
         " has " + std::to_string(free) + " free";
}

std::string FreeSpace::Shortage::Describe() const {
  constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
  const std::uint64_t neededMiB = needed / kMiB + (needed % kMiB != 0 ? 1 : 0);
  return "not enough free space: " + std::to_string(neededMiB) + " MB needed, " +
         std::to_string(free / kMiB) + " MB free";
}

}  // namespace velmora::archive
