#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>

namespace velmora::archive {

// A whole file mapped read-only into memory, so an archive can be unpacked
// without reading it into a buffer first. The mapping lives as long as the
// object; an empty file maps to no bytes. The file must not shrink while it is
// mapped (reading past its new end faults), so map only files this process
// owns, such as a finished download. Any thread; one object is not locked.
class MappedFile {
 public:
  // Throws std::system_error (the path and the failing step in its text) when
  // the file cannot be opened, is not a regular file, or cannot be mapped.
  explicit MappedFile(const std::filesystem::path& path);
  ~MappedFile();
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  MappedFile(MappedFile&& other) noexcept;
  MappedFile& operator=(MappedFile&& other) noexcept;

  std::span<const std::uint8_t> Bytes() const { return {data_, size_}; }

 private:
  void Release() noexcept;

  const std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace velmora::archive
