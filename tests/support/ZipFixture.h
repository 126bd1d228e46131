#pragma once

#include <zlib.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "archive/ZipWriter.h"

namespace velmora::testing {

// One entry of an archive built in a test. A directory entry carries the name
// as written (with its trailing separator); a file entry its content.
struct ZipEntry {
  std::string name;
  std::string content;
  bool directory = false;
  bool stored = false;  // no compression, so the content appears verbatim in the archive
};

// A directory entry named as written, with its trailing separator.
inline ZipEntry Folder(std::string name) {
  ZipEntry entry;
  entry.name = std::move(name);
  entry.directory = true;
  return entry;
}

// A ZIP archive of `entries`, in that central-directory order, built in memory.
inline std::vector<std::uint8_t> BuildZip(const std::vector<ZipEntry>& entries) {
  archive::ZipWriter writer;
  for (const ZipEntry& entry : entries) {
    if (entry.directory) {
      writer.AddFolder(entry.name);
    } else {
      writer.AddFile(
          entry.name, entry.content,
          entry.stored ? archive::ZipWriter::Method::Store : archive::ZipWriter::Method::Deflate);
    }
  }
  const std::string bytes = writer.Finish();
  return {bytes.begin(), bytes.end()};
}

// Flips one byte inside the first occurrence of `content` (a stored entry's
// data), so that entry fails its checksum while the archive still opens.
inline void DamageContent(std::vector<std::uint8_t>& archive, const std::string& content) {
  const std::string text(archive.begin(), archive.end());
  const size_t at = text.find(content);
  if (at == std::string::npos) throw std::logic_error("content not in the archive");
  archive[at + content.size() / 2] ^= 0x5A;
}

// One entry of an archive written byte by byte, for archives no ordinary
// writer makes: sizes that lie, entries sharing one block of data.
struct RawEntry {
  std::string name;
  std::string payload;       // the bytes as stored in the archive
  std::uint16_t method = 0;  // 0 stored, 8 deflated
  std::uint32_t crc = 0;
  std::uint64_t declaredSize = 0;
  int sameDataAs = -1;  // index of an earlier entry whose local header and data this one points at
};

// Raw deflate data of `content`, as a ZIP entry stores it.
inline std::string RawDeflate(const std::string& content) {
  z_stream stream{};
  deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&stream, content.size()), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(content.data()));
  stream.avail_in = static_cast<uInt>(content.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

inline std::uint32_t Crc(const std::string& content) {
  return static_cast<std::uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(content.data()), static_cast<uInt>(content.size())));
}

// A ZIP archive of `entries` in that order, sizes as declared; a declared size
// from 4 GiB up is written in a ZIP64 field.
inline std::vector<std::uint8_t> BuildRawZip(const std::vector<RawEntry>& entries) {
  std::string out;
  auto u16 = [&](std::uint16_t v) {
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>(v >> 8));
  };
  auto u32 = [&](std::uint32_t v) {
    u16(static_cast<std::uint16_t>(v & 0xFFFF));
    u16(static_cast<std::uint16_t>(v >> 16));
  };
  auto u64 = [&](std::uint64_t v) {
    u32(static_cast<std::uint32_t>(v & 0xFFFFFFFF));
    u32(static_cast<std::uint32_t>(v >> 32));
  };
  auto small = [](std::uint64_t v) {
    return v >= 0xFFFFFFFF ? 0xFFFFFFFFu : static_cast<std::uint32_t>(v);
  };
  std::vector<std::uint32_t> offsets;
  for (const RawEntry& entry : entries) {
    if (entry.sameDataAs >= 0) {
      offsets.push_back(offsets.at(static_cast<size_t>(entry.sameDataAs)));
      continue;
    }
    offsets.push_back(static_cast<std::uint32_t>(out.size()));
    u32(0x04034b50);
    u16(45);
    u16(0);
    u16(entry.method);
    u32(0);
    u32(entry.crc);
    u32(static_cast<std::uint32_t>(entry.payload.size()));
    u32(small(entry.declaredSize));
    u16(static_cast<std::uint16_t>(entry.name.size()));
    u16(0);
    out += entry.name;
    out += entry.payload;
  }
  const auto directory = static_cast<std::uint32_t>(out.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    const RawEntry& entry = entries[i];
    const RawEntry& data =
        entry.sameDataAs >= 0 ? entries[static_cast<size_t>(entry.sameDataAs)] : entry;
    const bool zip64 = entry.declaredSize >= 0xFFFFFFFF;
    u32(0x02014b50);
    u16(45);
    u16(45);
    u16(0);
    u16(data.method);
    u32(0);
    u32(entry.crc);
    u32(static_cast<std::uint32_t>(data.payload.size()));
    u32(small(entry.declaredSize));
    u16(static_cast<std::uint16_t>(entry.name.size()));
    u16(zip64 ? 12 : 0);
    u16(0);
    u16(0);
    u16(0);
    u32(0);
    u32(offsets[i]);
    out += entry.name;
    if (zip64) {
      u16(0x0001);
      u16(8);
      u64(entry.declaredSize);
    }
  }
  const auto directorySize = static_cast<std::uint32_t>(out.size() - directory);
  u32(0x06054b50);
  u16(0);
  u16(0);
  u16(static_cast<std::uint16_t>(entries.size()));
  u16(static_cast<std::uint16_t>(entries.size()));
  u32(directorySize);
  u32(directory);
  u16(0);
  return {out.begin(), out.end()};
}

}  // namespace velmora::testing
