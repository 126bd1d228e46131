#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace velmora::net {

// What a download may add to a plain GET into a fresh file. The defaults
// change nothing.
struct DownloadOptions {
  // Free bytes on the file system of a folder, or nullopt when unknown; called
  // on the network thread.
  using FreeSpaceProbe = std::function<std::optional<std::uint64_t>(const std::filesystem::path&)>;

  // Resume: the file already holds the first `resumeFrom` bytes of the answer
  // that `validator` (a strong ETag or a Last-Modified date) named, of
  // `resumeTotal` bytes in all. Asked with Range and If-Range; only a 206
  // starting at `resumeFrom` with the same total appends, a 200 truncates the
  // file, and any other range refuses the resume (DownloadResult::resumeRefused).
  // Ignored without a validator or a total.
  std::uint64_t resumeFrom = 0;
  std::string validator;
  std::optional<std::uint64_t> resumeTotal;
  // The whole file's SHA-256 (64 hex digits, either case). A file that does
  // not match, or a value that is not 64 hex digits, fails the download.
  std::optional<std::string> expectedSha256;
  // Once the size is known, the file system of this folder must have room for
  // twice it, or the download fails before its body is written. Empty: no check.
  std::filesystem::path roomIn;
  // Measures the free space (a seam for tests); archive::FreeSpace when empty.
  FreeSpaceProbe freeSpace;

  bool Resumes() const { return resumeFrom > 0 && !validator.empty() && resumeTotal.has_value(); }
};

}  // namespace velmora::net
