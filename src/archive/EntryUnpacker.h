#pragma once

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "archive/UnpackContext.h"
#include "archive/UnpackJob.h"
#include "archive/ZipDirectory.h"

namespace velmora::archive {

// The unpacking state of one thread: its output buffer and its inflater,
// reused from entry to entry. Stored and deflated entries are read straight
// from the archive's bytes; other methods and encrypted entries go through
// the shared reader. Every entry is checked against the size and CRC it
// declares. One object per thread.
class EntryUnpacker {
 public:
  // Throws std::bad_alloc when its buffer cannot be had.
  explicit EntryUnpacker(const UnpackContext& context);
  ~EntryUnpacker();
  EntryUnpacker(const EntryUnpacker&) = delete;
  EntryUnpacker& operator=(const EntryUnpacker&) = delete;

  // Unpacks `job` into its temporary file. Never throws: a failure sets
  // job.error (running out of memory job.outOfMemory) and leaves no file.
  void Unpack(UnpackJob& job);

 private:
  void UnpackOrThrow(UnpackJob& job);
  void Stored(UnpackJob& job, const ZipDirectory::Entry& entry, int fd);
  void Deflated(UnpackJob& job, const ZipDirectory::Entry& entry, int fd);
  void ThroughReader(UnpackJob& job, const ZipDirectory::Entry& entry, int fd);
  // Makes the inflater ready for a new entry.
  void StartInflating();
  bool Write(UnpackJob& job, int fd, const char* bytes, std::size_t length);
  static void Fail(UnpackJob& job, const std::string& what);
  static void CheckWhole(UnpackJob& job, const ZipDirectory::Entry& entry, std::uint64_t written,
                         std::uint32_t crc);

  const UnpackContext& context_;
  std::vector<char> buffer_;
  z_stream stream_;
  bool inflating_ = false;
};

}  // namespace velmora::archive
