/*
 * Holds at most one descriptor, with -1 for none.
 */
#include "archive/FileDescriptor.h"

#include <unistd.h>

#include <cerrno>
#include <utility>

namespace velmora::archive {

void FileDescriptor::Reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

int FileDescriptor::Release() { return std::exchange(fd_, -1); }

int FileDescriptor::Close() {
  const int result = ::close(fd_);
  // Cleared even after a failed close, so the destructor does not close that number again.
  fd_ = -1;
  return result == 0 ? 0 : errno;
}

}  // namespace velmora::archive
