#include "net/DownloadWriter.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace velmora::net {

namespace {

std::string ErrnoText(const std::string& what, const std::filesystem::path& file, int error) {
  return what + " " + file.string() + ": " + std::strerror(error);
}

}  // namespace

DownloadWriter::DownloadWriter(std::filesystem::path file) : file_(std::move(file)) {}

DownloadWriter::~DownloadWriter() {
  if (fd_ >= 0) ::close(fd_);
}

std::string DownloadWriter::Open() {
  fd_ = ::open(file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd_ < 0) return ErrnoText("Failed to open", file_, errno);
  return {};
}

std::string DownloadWriter::Write(const char* data, std::size_t size) {
  std::size_t written = 0;
  while (written < size) {
    const ssize_t n = ::write(fd_, data + written, size - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return ErrnoText("Failed writing to", file_, n < 0 ? errno : EIO);
    written += static_cast<std::size_t>(n);
  }
  return {};
}

std::string DownloadWriter::Close() {
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) return ErrnoText("Failed writing to", file_, errno);
  return {};
}

}  // namespace velmora::net
