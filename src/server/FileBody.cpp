#include "server/FileBody.h"

#include <sys/sendfile.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace velmora::server {

namespace {
// At most this much per call: a call returns after a bounded copy instead of
// holding the thread for as long as a fast reader keeps taking a large file.
constexpr std::uint64_t kSendfileChunk = 2u << 20;
}  // namespace

FileBody::~FileBody() { Close(); }

void FileBody::Take(int fd) {
  Close();
  fd_ = fd;
}

void FileBody::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool FileBody::Read(char* data, std::size_t size, std::uint64_t offset) const {
  auto at = static_cast<off_t>(offset);
  while (size > 0) {
    const ssize_t n = ::pread(fd_, data, size, at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
    at += n;
  }
  return true;
}

void FileBody::Expect(std::uint64_t start, std::uint64_t length, std::uint64_t sent) {
  start_ = start;
  offset_ = start + sent;
  end_ = start + length;
}

FileBody::Progress FileBody::Send(int socket) {
  while (offset_ < end_) {
    auto offset = static_cast<off_t>(offset_);
    const std::uint64_t left = end_ - offset_;
    const ssize_t sent =
        ::sendfile(socket, fd_, &offset, static_cast<std::size_t>(std::min(left, kSendfileChunk)));
    if (sent > 0) {
      offset_ = static_cast<std::uint64_t>(offset);
      continue;
    }
    if (sent < 0 && errno == EINTR) continue;
    if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return Progress::SocketFull;
    return Progress::Failed;
  }
  return Progress::Done;
}

}  // namespace velmora::server
