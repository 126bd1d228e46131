#pragma once

#include <optional>
#include <string>

namespace velmora::archive {

// Where an entry name of an archive puts its file inside the target folder.
// Backslashes count as separators; "." segments and empty ones are dropped,
// ".." removes the segment before it. Letters are ASCII's, whatever the
// locale says. Pure.
class EntryPath {
 public:
  EntryPath() = delete;

  // The name as a '/'-separated path relative to the target folder; nullopt
  // with `problem` set ("is an absolute path", "climbs out of the target
  // folder", "names no file inside the target folder") when it is refused.
  static std::optional<std::string> Resolve(std::string name, std::string& problem);
};

}  // namespace velmora::archive
