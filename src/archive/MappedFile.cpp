/*
 * Opens a regular file, checks its size and maps it for reading; after that the address and length
 * pair is the whole state. The constructor fills the pair as its last step, a move hands it over
 * and leaves the source empty, and both the destructor and move assignment give it back through
 * Release.
 */
#include "archive/MappedFile.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>
#include <utility>

namespace velmora::archive {

namespace {

[[noreturn]] void Fail(const std::string& what, const std::filesystem::path& path, int error) {
  throw std::system_error(error, std::generic_category(), what + " " + path.string());
}

// Closes the descriptor on every path out of the constructor; the mapping
// does not need it once made.
struct Descriptor {
  int fd = -1;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

MappedFile::MappedFile(const std::filesystem::path& path) {
  Descriptor file;
  file.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (file.fd < 0) Fail("cannot open", path, errno);
  struct stat info {};
  if (::fstat(file.fd, &info) != 0) Fail("cannot read the size of", path, errno);
  // A read-only open succeeds on a directory too, so the type is checked before the size is used.
  if (!S_ISREG(info.st_mode)) Fail("cannot map", path, EINVAL);
  // mmap rejects a length of zero, so an empty file keeps the null address and zero size.
  if (info.st_size == 0) return;
  // Matters where size_t is narrower than the file size: in a 32-bit process the cast below would
  // cut 5 GiB down to 1 GiB.
  if (static_cast<std::uintmax_t>(info.st_size) > SIZE_MAX) Fail("cannot map", path, EFBIG);
  const auto size = static_cast<std::size_t>(info.st_size);
  void* mapped = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, file.fd, 0);
  if (mapped == MAP_FAILED) Fail("cannot map", path, errno);
  // Archives are read front to back by each worker; the hint only helps read-ahead.
  ::madvise(mapped, size, MADV_WILLNEED);
  data_ = static_cast<const std::uint8_t*>(mapped);
  size_ = size;
}

MappedFile::~MappedFile() { Release(); }

MappedFile::MappedFile(MappedFile&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

MappedFile& MappedFile::operator=(MappedFile&& other) noexcept {
  if (this != &other) {
    // The old mapping has to go before its address is overwritten; the self check keeps an object
    // from unmapping the bytes it is about to keep.
    Release();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

void MappedFile::Release() noexcept {
  if (data_ != nullptr) ::munmap(const_cast<std::uint8_t*>(data_), size_);
  data_ = nullptr;
  size_ = 0;
}

}  // namespace velmora::archive
