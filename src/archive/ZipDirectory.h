#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace velmora::archive {

// The central directory of a ZIP archive held in memory, read once: where
// each entry's data lies in the bytes, how it is stored and how large it says
// it is. Entries keep central-directory order. Reads only the directory and
// each entry's local header; the data itself is not looked at. Holds no
// pointer into the bytes.
class ZipDirectory {
 public:
  struct Entry {
    std::uint64_t headerOffset = 0;    // of the local header
    std::uint64_t dataOffset = 0;      // of the first data byte
    std::uint64_t compressedSize = 0;  // as declared
    std::uint64_t size = 0;            // unpacked, as declared
    std::uint32_t crc = 0;
    std::uint16_t method = 0;  // 0 stored, 8 deflated, others as numbered by the format
    std::uint16_t flags = 0;   // bit 0: encrypted
  };

  // The directory of `bytes`; nullopt with the reason in `problem` when it is
  // missing, cut short, or places an entry outside the bytes.
  static std::optional<ZipDirectory> Read(std::span<const std::uint8_t> bytes,
                                          std::string& problem);

  const std::vector<Entry>& Entries() const { return entries_; }

  // The first pair of entries whose local header and data share bytes (one
  // block unpacked many times over), as "i and j"; nullopt when none do.
  std::optional<std::string> FindOverlap() const;

 private:
  std::vector<Entry> entries_;
};

}  // namespace velmora::archive
