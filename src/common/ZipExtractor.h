#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace Velmora::Extra {

// Unpacks a ZIP archive held in memory into a folder, reading the caller's
// bytes in place (no copy of the archive).
//
// Entries are handled in central-directory order: directory entries are
// skipped (folders come into being only as parents of files, the target
// folder included), backslashes count as separators, a rooted name or one
// that climbs out of the folder stops the walk. Each file is written to a temporary name
// in its own folder and renamed over its target once complete, so an
// interruption never leaves a torn file.
//
// The entries are unpacked by several threads at once, each with its own
// archive handle over the same bytes, into their temporary files; the calling
// thread then commits them strictly in central-directory order (log lines,
// then the rename). The first failing entry in that order stops the walk:
// entries before it are in place, it and every later entry are not (their
// temporary files are removed), just as a one-by-one walk would leave them.
// Only folders that later entries needed may remain, empty. Log lines are
// written by the calling thread only, in entry order.
class ZipExtractor {
 public:
  // Blocks the calling thread until done. Returns whether every entry was
  // unpacked; failures are logged as "Error: " + message, never thrown.
  // With `debug`, logs the directory and target lines of each file.
  static bool Extract(std::span<const std::uint8_t> data, const std::string& outFolder, bool debug,
                      unsigned threads = 0);
};

}  // namespace Velmora::Extra
