#pragma once

#include <filesystem>

namespace velmora::storage {

// Flushes what the shell installed to the disk before it records a version,
// so a power cut after the record never finds empty or torn files. Folders
// are flushed after renames in them; a whole unpacked tree costs one flush
// of its file system instead of one per file. Failures are logged, never
// thrown: the content is in place, only its durability is in doubt. Any thread.
class DiskFlush {
 public:
  DiskFlush() = delete;

  // Every written file of the file system that holds `path` (syncfs).
  static void FileSystemOf(const std::filesystem::path& path);
  // The folder `folder` itself: its entries' names after a rename.
  static void Folder(const std::filesystem::path& folder);

  // Off only to measure what the flushes cost (the update benchmark).
  static void SetEnabled(bool enabled);
  static bool Enabled();
};

}  // namespace velmora::storage
