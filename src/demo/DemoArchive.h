#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

namespace velmora::demo {

// A ZIP archive built in memory from a folder, as the demo backend publishes
// the web bundle and the games.
class DemoArchive {
 public:
  // Entry name (with "/" separators) -> content.
  using Files = std::map<std::string, std::string>;

  // Every regular file beneath `folder`, named relative to it with `prefix`
  // in front ("build/" for the web bundle, "" for a game). Symbolic links and
  // other special files are left out. Throws std::runtime_error when the
  // folder cannot be read.
  static Files Collect(const std::filesystem::path& folder, const std::string& prefix);

  // The archive of `files`, deflated, with a folder entry for every parent
  // first. The same files always give the same bytes (ZipWriter).
  static std::string Zip(const Files& files);

  // A short fingerprint of names and contents, to see whether a folder changed.
  static std::string Fingerprint(const Files& files);
};

}  // namespace velmora::demo
