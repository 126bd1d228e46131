#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <optional>
#include <span>
#include <string>

#include "archive/ExtractionLimits.h"
#include "engine/Result.h"

namespace velmora::archive {

// Unpacks a ZIP archive held in memory into a folder, reading the caller's
// bytes in place (no copy of the archive).
//
// Entries are handled in central-directory order: directory entries are
// skipped (folders come into being only as parents of files, the target
// folder included), backslashes count as separators, a rooted name or one
// that climbs out of the folder stops the walk. Every entry is written as a
// regular file. Everything is created beneath the opened target folder
// without following a symbolic link found inside it: a link where a folder
// is needed fails that entry, a link where a file goes is replaced by the
// file. Each file is written to a short hidden temporary name in the target
// folder (".part-" + a token of the call + "-" + the entry's number) and
// renamed over its target once complete and checked, so an interruption
// never leaves a torn file.
//
// Before anything is written the archive is refused when two entries share
// their bytes (one block unpacked many times over) or when the sizes its
// entries declare, with a margin, do not fit into the free space of the
// target's file system; an entry that unpacks to another size than it
// declares fails.
//
// The central directory is read once and shared. Several threads unpack
// entries at once into their temporary files; the calling thread then, in
// central-directory order, creates the entry's folders, writes its log lines
// and renames it into place. So the result is that of a one-by-one walk
// whatever the thread count: the first failing entry in that order stops the
// walk, entries before it are in place, it and every later entry are not
// (their temporary files are removed). A thread that cannot be started
// means fewer threads (none: the calling thread unpacks alone). Log lines
// are written by the calling thread only, in entry order.
class ZipExtractor {
 public:
  // The parties of a failure: an archive that is damaged or cannot be
  // written, one the limits refuse whole, and a disk too full for it. The
  // last two carry a message fit to show beside the caller's own text.
  inline static const std::string kDamaged = "archive";
  inline static const std::string kRefused = "archive limits";
  inline static const std::string kNoSpace = "disk";

  // Blocks the calling thread until done. Succeeds when every entry was
  // unpacked; failures, running out of memory included, are logged as
  // "Error: " + message, never thrown. With `debug`, logs the directory and
  // target lines of each file.
  static engine::Result Extract(std::span<const std::uint8_t> data, const std::string& outFolder,
                                bool debug, unsigned threads = 0,
                                const ExtractionLimits& limits = {});
  // As Extract, over the archive file at `archive` mapped into memory
  // (MappedFile) instead of read into a buffer. A file that cannot be mapped
  // is logged ("Error: ...") like any other failure; nothing is thrown.
  static engine::Result ExtractFile(const std::filesystem::path& archive,
                                    const std::filesystem::path& outFolder, bool debug,
                                    const ExtractionLimits& limits = {});

  // For tests: faults to inject into the next calls, until reset with {}.
  struct TestFaults {
    unsigned startableThreads = std::numeric_limits<unsigned>::max();
    std::optional<std::size_t> outOfMemoryAtEntry;  // central-directory index
  };
  static void SetTestFaults(const TestFaults& faults);
};

}  // namespace velmora::archive
