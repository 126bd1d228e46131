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

// Little-endian fields appended to a byte string, as ZIP records hold them.
struct LittleEndianBytes {
  std::string out;
  void U16(std::uint16_t v) {
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>(v >> 8));
  }
  void U32(std::uint32_t v) {
    U16(static_cast<std::uint16_t>(v & 0xFFFF));
    U16(static_cast<std::uint16_t>(v >> 16));
  }
  void U64(std::uint64_t v) {
    U32(static_cast<std::uint32_t>(v & 0xFFFFFFFF));
    U32(static_cast<std::uint32_t>(v >> 32));
  }
};

// A 32-bit size field: sizes from 4 GiB up are in the ZIP64 field instead.
inline std::uint32_t SmallSize(std::uint64_t v) {
  return v >= 0xFFFFFFFF ? 0xFFFFFFFFu : static_cast<std::uint32_t>(v);
}

// Each entry's local header and data; returns where each entry's header is.
inline std::vector<std::uint32_t> WriteLocalEntries(LittleEndianBytes& zip,
                                                    const std::vector<RawEntry>& entries) {
  std::vector<std::uint32_t> offsets;
  for (const RawEntry& entry : entries) {
    if (entry.sameDataAs >= 0) {
      offsets.push_back(offsets.at(static_cast<size_t>(entry.sameDataAs)));
      continue;
    }
    offsets.push_back(static_cast<std::uint32_t>(zip.out.size()));
    zip.U32(0x04034b50);
    zip.U16(45);
    zip.U16(0);
    zip.U16(entry.method);
    zip.U32(0);
    zip.U32(entry.crc);
    zip.U32(static_cast<std::uint32_t>(entry.payload.size()));
    zip.U32(SmallSize(entry.declaredSize));
    zip.U16(static_cast<std::uint16_t>(entry.name.size()));
    zip.U16(0);
    zip.out += entry.name;
    zip.out += entry.payload;
  }
  return offsets;
}

inline void WriteCentralRecord(LittleEndianBytes& zip, const RawEntry& entry, const RawEntry& data,
                               std::uint32_t offset) {
  const bool zip64 = entry.declaredSize >= 0xFFFFFFFF;
  zip.U32(0x02014b50);
  zip.U16(45);
  zip.U16(45);
  zip.U16(0);
  zip.U16(data.method);
  zip.U32(0);
  zip.U32(entry.crc);
  zip.U32(static_cast<std::uint32_t>(data.payload.size()));
  zip.U32(SmallSize(entry.declaredSize));
  zip.U16(static_cast<std::uint16_t>(entry.name.size()));
  zip.U16(zip64 ? 12 : 0);
  zip.U16(0);
  zip.U16(0);
  zip.U16(0);
  zip.U32(0);
  zip.U32(offset);
  zip.out += entry.name;
  if (zip64) {
    zip.U16(0x0001);
    zip.U16(8);
    zip.U64(entry.declaredSize);
  }
}

// A ZIP archive of `entries` in that order, sizes as declared; a declared size
// from 4 GiB up is written in a ZIP64 field.
inline std::vector<std::uint8_t> BuildRawZip(const std::vector<RawEntry>& entries) {
  LittleEndianBytes zip;
  const std::vector<std::uint32_t> offsets = WriteLocalEntries(zip, entries);
  const auto directory = static_cast<std::uint32_t>(zip.out.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    const RawEntry& entry = entries[i];
    const RawEntry& data =
        entry.sameDataAs >= 0 ? entries[static_cast<size_t>(entry.sameDataAs)] : entry;
    WriteCentralRecord(zip, entry, data, offsets[i]);
  }
  const auto directorySize = static_cast<std::uint32_t>(zip.out.size() - directory);
  zip.U32(0x06054b50);
  zip.U16(0);
  zip.U16(0);
  zip.U16(static_cast<std::uint16_t>(entries.size()));
  zip.U16(static_cast<std::uint16_t>(entries.size()));
  zip.U32(directorySize);
  zip.U32(directory);
  zip.U16(0);
  return {zip.out.begin(), zip.out.end()};
}

}  // namespace velmora::testing
