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

  // What is missing when `declared` bytes in `files` files do not fit into
  // the free space where `outFolder` is or would be created. `needed` holds
  // the margins and the fixed reserve besides the declared bytes.
  struct Shortage {
    std::uint64_t needed = 0;
    std::uint64_t free = 0;
    // "not enough free space: N MB needed, M MB free", the needed figure
    // rounded up and the free one down, so the two never look alike.
    std::string Describe() const;
  };

  // The bytes an unprivileged process may still write where `folder` is or
  // would be created; nullopt when that cannot be measured.
  static std::optional<std::uint64_t> Available(const std::string& folder);

  // The refusal ("refused archive: its files need ... free") when `declared`
  // bytes in `files` files, with a margin, do not fit, with the shortage in
  // `shortage`; nullopt when they fit or the free space cannot be measured.
  static std::optional<std::string> Shortfall(const std::string& outFolder, std::uint64_t declared,
                                              std::size_t files, Shortage* shortage = nullptr);
};

}  // namespace velmora::archive
