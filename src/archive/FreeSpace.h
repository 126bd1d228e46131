#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace velmora::archive {

// Whether the files an archive declares fit on the disk of the target
// folder, measured before anything is created. Any thread.
class FreeSpace {
 public:
  FreeSpace() = delete;

  // The refusal ("refused archive: its files need ... free") when `declared`
  // bytes in `files` files, with a margin, do not fit into the free space
  // where `outFolder` is or would be created; nullopt when they fit or the
  // free space cannot be measured.
  static std::optional<std::string> Shortfall(const std::string& outFolder, std::uint64_t declared,
                                              std::size_t files);
};

}  // namespace velmora::archive
