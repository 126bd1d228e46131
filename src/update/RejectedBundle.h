#pragma once

#include <filesystem>
#include <string>

namespace velmora::update {

// The web-bundle version and archive URL whose first load failed and that
// was rolled back, kept in .update-state (never served), so the splash does
// not fetch it again while the backend still advertises exactly that pair:
//
//   {"version": "1.6", "url": "http://.../build.zip"}
//
// Checks it runs on the main thread, as the installer and the splash do.
class RejectedBundle {
 public:
  RejectedBundle() = delete;

  // Remembers `version` from `url` as rejected, replacing any earlier one;
  // flushed to the disk. Throws filesystem errors.
  static void Record(const std::filesystem::path& dataDirectory, const std::string& version,
                     const std::string& url);
  // Whether `version` from `url` is the one rejected. Never throws.
  static bool Matches(const std::filesystem::path& dataDirectory, const std::string& version,
                      const std::string& url);

  static std::filesystem::path File(const std::filesystem::path& dataDirectory);
};

}  // namespace velmora::update
