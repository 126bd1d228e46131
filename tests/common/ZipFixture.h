#pragma once

#include <zip.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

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

// The bytes a closed archive left in its kept buffer source; frees the source.
inline std::vector<std::uint8_t> TakeArchiveBytes(zip_source_t* source) {
  std::vector<std::uint8_t> bytes;
  zip_source_open(source);
  zip_source_seek(source, 0, SEEK_END);
  bytes.resize(static_cast<size_t>(zip_source_tell(source)));
  zip_source_seek(source, 0, SEEK_SET);
  zip_source_read(source, bytes.data(), bytes.size());
  zip_source_close(source);
  zip_source_free(source);
  return bytes;
}

// A ZIP archive of `entries`, in that central-directory order, built in memory.
inline std::vector<std::uint8_t> BuildZip(const std::vector<ZipEntry>& entries) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_buffer_create(nullptr, 0, 0, &error);
  if (source == nullptr) throw std::runtime_error(zip_error_strerror(&error));
  zip_t* archive = zip_open_from_source(source, ZIP_TRUNCATE, &error);
  if (archive == nullptr) throw std::runtime_error(zip_error_strerror(&error));
  zip_source_keep(source);  // read back after zip_close
  for (const ZipEntry& entry : entries) {
    if (entry.directory) {
      // zip_dir_add would append its own '/', so a backslash form is added raw.
      zip_source_t* empty = zip_source_buffer(archive, nullptr, 0, 0);
      if (zip_file_add(archive, entry.name.c_str(), empty, ZIP_FL_ENC_RAW) < 0) {
        throw std::runtime_error(zip_strerror(archive));
      }
      continue;
    }
    zip_source_t* data = zip_source_buffer(archive, entry.content.data(), entry.content.size(), 0);
    const zip_int64_t index = zip_file_add(archive, entry.name.c_str(), data, ZIP_FL_ENC_RAW);
    if (index < 0) throw std::runtime_error(zip_strerror(archive));
    if (entry.stored) zip_set_file_compression(archive, index, ZIP_CM_STORE, 0);
  }
  if (zip_close(archive) != 0) throw std::runtime_error(zip_strerror(archive));
  std::vector<std::uint8_t> bytes = TakeArchiveBytes(source);
  zip_error_fini(&error);
  return bytes;
}

// Flips one byte inside the first occurrence of `content` (a stored entry's
// data), so that entry fails its checksum while the archive still opens.
inline void DamageContent(std::vector<std::uint8_t>& archive, const std::string& content) {
  const std::string text(archive.begin(), archive.end());
  const size_t at = text.find(content);
  if (at == std::string::npos) throw std::logic_error("content not in the archive");
  archive[at + content.size() / 2] ^= 0x5A;
}

}  // namespace velmora::testing
