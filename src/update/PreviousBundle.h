#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace velmora::update {

// The record kept beside the bundle a swap replaced (one generation, under
// .update-state/previous-bundle): which version it was, which top-level
// names the bundle that replaced it put in place, that bundle's version and
// archive URL, and whether that bundle's first load is still to be tried.
//
//   {"version": "1.5", "names": ["build"], "replacedBy": "1.6",
//    "url": "http://.../build.zip", "trial": true}
//
// Pure apart from Read and Write; any thread.
class PreviousBundle {
 public:
  std::string version;
  std::vector<std::string> names;
  std::string replacedBy;
  std::string url;
  bool trial = true;

  // The record in `file`; nullopt when there is none or it does not parse.
  static std::optional<PreviousBundle> Read(const std::filesystem::path& file);
  // Replaces `file` atomically, flushed to the disk. Throws filesystem errors.
  void Write(const std::filesystem::path& file) const;
};

}  // namespace velmora::update
