#include "archive/ZipDirectory.h"

#include <algorithm>
#include <numeric>

namespace velmora::archive {

namespace {

// A record of the archive's layout: the signature it starts with and the
// size of its fixed part.
struct Record {
  std::uint32_t signature;
  std::size_t bytes;
};
constexpr Record kEnd{0x06054b50, 22};
constexpr Record kZip64Locator{0x07064b50, 20};
constexpr Record kZip64End{0x06064b50, 56};
constexpr Record kCentral{0x02014b50, 46};
constexpr Record kLocal{0x04034b50, 30};
constexpr std::size_t kMaxComment = 0xFFFF;
constexpr std::uint16_t kZip64Extra = 0x0001;

// Little-endian reads, bounds checked by the callers.
std::uint16_t U16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
std::uint32_t U32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
std::uint64_t U64(const std::uint8_t* p) {
  return static_cast<std::uint64_t>(U32(p)) | static_cast<std::uint64_t>(U32(p + 4)) << 32;
}

// Whether [offset, offset + length) lies inside `size` bytes, without overflow.
bool Inside(std::uint64_t offset, std::uint64_t length, std::uint64_t size) {
  return offset <= size && length <= size - offset;
}

using Entry = ZipDirectory::Entry;

// Where the central directory lies and how many records it holds.
struct Bounds {
  std::uint64_t count = 0;
  std::uint64_t size = 0;
  std::uint64_t offset = 0;
};

// The offset of the end record: the last one, which a comment of up to
// 64 KiB may follow.
std::optional<std::uint64_t> FindEndRecord(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < kEnd.bytes) return std::nullopt;
  std::uint64_t end = bytes.size() - kEnd.bytes;
  const std::uint64_t lowest = end > kMaxComment ? end - kMaxComment : 0;
  while (U32(bytes.data() + end) != kEnd.signature) {
    if (end == lowest) return std::nullopt;
    --end;
  }
  return end;
}

// The directory's bounds from the end record at `end`, or from the ZIP64 end
// record its locator points at.
std::optional<Bounds> FindBounds(std::span<const std::uint8_t> bytes, std::string& problem) {
  const std::optional<std::uint64_t> end = FindEndRecord(bytes);
  if (!end) {
    problem = "no end of central directory";
    return std::nullopt;
  }
  const std::uint8_t* base = bytes.data();
  Bounds bounds{U16(base + *end + 10), U32(base + *end + 12), U32(base + *end + 16)};
  if (*end >= kZip64Locator.bytes &&
      U32(base + *end - kZip64Locator.bytes) == kZip64Locator.signature) {
    const std::uint64_t at = U64(base + *end - kZip64Locator.bytes + 8);
    if (!Inside(at, kZip64End.bytes, bytes.size()) || U32(base + at) != kZip64End.signature) {
      problem = "damaged ZIP64 end of central directory";
      return std::nullopt;
    }
    bounds = {U64(base + at + 32), U64(base + at + 40), U64(base + at + 48)};
  }
  if (!Inside(bounds.offset, bounds.size, bytes.size()) ||
      bounds.count > bounds.size / kCentral.bytes) {
    problem = "central directory outside the archive";
    return std::nullopt;
  }
  return bounds;
}

// ZIP64 values follow in this order, each only where its field is saturated.
void ApplyZip64Extra(const std::uint8_t* extra, std::size_t extraLength, Entry& entry) {
  for (std::size_t e = 0; e + 4 <= extraLength;) {
    const std::uint16_t id = U16(extra + e);
    const std::uint16_t length = U16(extra + e + 2);
    if (e + 4 + length > extraLength) break;
    if (id == kZip64Extra) {
      const std::uint8_t* value = extra + e + 4;
      std::size_t left = length;
      for (std::uint64_t* field : {&entry.size, &entry.compressedSize, &entry.headerOffset}) {
        if (*field != 0xFFFFFFFF) continue;
        if (left < 8) break;
        *field = U64(value);
        value += 8;
        left -= 8;
      }
    }
    e += 4 + std::size_t{length};
  }
}

// The central record at `at`, which must end by `directoryEnd`; its length
// in `recordLength`. False when it is damaged.
bool ReadRecord(const std::uint8_t* base, std::uint64_t at, std::uint64_t directoryEnd,
                Entry& entry, std::uint64_t& recordLength) {
  if (!Inside(at, kCentral.bytes, directoryEnd) || U32(base + at) != kCentral.signature) {
    return false;
  }
  const std::uint8_t* p = base + at;
  entry.flags = U16(p + 8);
  entry.method = U16(p + 10);
  entry.crc = U32(p + 16);
  entry.compressedSize = U32(p + 20);
  entry.size = U32(p + 24);
  const std::uint16_t nameLength = U16(p + 28);
  const std::uint16_t extraLength = U16(p + 30);
  const std::uint16_t commentLength = U16(p + 32);
  entry.headerOffset = U32(p + 42);
  recordLength = kCentral.bytes + std::uint64_t{nameLength} + extraLength + commentLength;
  if (!Inside(at, recordLength, directoryEnd)) return false;
  ApplyZip64Extra(p + kCentral.bytes + nameLength, extraLength, entry);
  return true;
}

// Finds entry `index`'s data behind its local header; false with `problem`
// set when the header or the data is not inside the bytes.
bool LocateData(std::span<const std::uint8_t> bytes, std::uint64_t index, Entry& entry,
                std::string& problem) {
  if (!Inside(entry.headerOffset, kLocal.bytes, bytes.size()) ||
      U32(bytes.data() + entry.headerOffset) != kLocal.signature) {
    problem = "entry " + std::to_string(index) + " has no local header";
    return false;
  }
  const std::uint8_t* local = bytes.data() + entry.headerOffset;
  entry.dataOffset = entry.headerOffset + kLocal.bytes + U16(local + 26) + U16(local + 28);
  if (!Inside(entry.dataOffset, entry.compressedSize, bytes.size())) {
    problem = "entry " + std::to_string(index) + " lies outside the archive";
    return false;
  }
  return true;
}

}  // namespace

std::optional<ZipDirectory> ZipDirectory::Read(std::span<const std::uint8_t> bytes,
                                               std::string& problem) {
  const std::optional<Bounds> bounds = FindBounds(bytes, problem);
  if (!bounds) return std::nullopt;
  ZipDirectory directory;
  directory.entries_.reserve(static_cast<std::size_t>(bounds->count));
  std::uint64_t at = bounds->offset;
  for (std::uint64_t i = 0; i < bounds->count; ++i) {
    Entry entry;
    std::uint64_t recordLength = 0;
    if (!ReadRecord(bytes.data(), at, bounds->offset + bounds->size, entry, recordLength)) {
      problem = "damaged central directory entry " + std::to_string(i);
      return std::nullopt;
    }
    if (!LocateData(bytes, i, entry, problem)) return std::nullopt;
    directory.entries_.push_back(entry);
    at += recordLength;
  }
  return directory;
}

std::optional<std::string> ZipDirectory::FindOverlap() const {
  std::vector<std::size_t> order(entries_.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return entries_[a].headerOffset < entries_[b].headerOffset;
  });
  // The entry reaching furthest so far; any later header before its end shares its bytes.
  std::size_t reaching = 0;
  std::uint64_t reach = 0;
  for (std::size_t k = 0; k < order.size(); ++k) {
    const Entry& entry = entries_[order[k]];
    if (k > 0 && entry.headerOffset < reach) {
      return std::to_string(std::min(reaching, order[k])) + " and " +
             std::to_string(std::max(reaching, order[k]));
    }
    const std::uint64_t end = entry.dataOffset + entry.compressedSize;
    if (end > reach) {
      reach = end;
      reaching = order[k];
    }
  }
  return std::nullopt;
}

}  // namespace velmora::archive
