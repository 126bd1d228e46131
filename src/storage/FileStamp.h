#pragma once

#include <sys/types.h>

#include <filesystem>

namespace velmora::storage {

// What one stat tells of a file: whether it is there, and enough of its
// identity (device, inode, size, change and modification times) to see that
// it was replaced or rewritten since an earlier stamp.
struct FileStamp {
  // A missing or unreadable file gives the stamp with exists == false.
  static FileStamp Of(const std::filesystem::path& path);

  // Whether the file changed in the file system's current clock tick: a
  // rewrite later in the same tick could leave the same stamp, so a stamp
  // that is recent does not vouch for the content read with it.
  bool IsRecent() const;

  bool operator==(const FileStamp&) const = default;

  bool exists = false;
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  long long modifiedNs = 0;
  long long changedNs = 0;
};

}  // namespace velmora::storage
