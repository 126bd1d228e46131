/*
 * Gathers the pieces of a body in memory and writes them to one descriptor in blocks, so many
 * small chunks cost few system calls. After Open a fresh body goes straight to Write, while a kept
 * part first needs ContinueAfter, which hashes it and moves behind it, or Restart, which drops it.
 * Body bytes reach the file through WriteOut, and both Close and the destructor use it for what is
 * still gathered.
 */
#include "net/DownloadWriter.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace velmora::net {

namespace {

std::string ErrnoText(const std::string& what, const std::filesystem::path& file, int error) {
  return what + " " + file.string() + ": " + std::strerror(error);
}

}  // namespace

DownloadWriter::DownloadWriter(std::filesystem::path file, bool keepContent)
    : file_(std::move(file)), keepContent_(keepContent) {}

DownloadWriter::~DownloadWriter() {
  if (fd_ < 0) return;
  WriteOut(gathered_.data(), gathered_.size());  // what was taken stays in the file
  ::close(fd_);
}

std::string DownloadWriter::Open() {
  // A kept part is read back once to hash it; a fresh file is only written,
  // so a pipe or a write-only file takes a download as before.
  const int mode = keepContent_ ? O_RDWR : O_WRONLY | O_TRUNC;
  fd_ = ::open(file_.c_str(), mode | O_CREAT | O_CLOEXEC, 0666);
  if (fd_ < 0) return ErrnoText("Failed to open", file_, errno);
  return {};
}

std::string DownloadWriter::Restart() {
  gathered_.clear();
  fileBytes_ = 0;
  // Cutting the file does not move the offset: without the seek, a write after 100 earlier bytes
  // would leave 100 zero bytes in front.
  if (::ftruncate(fd_, 0) != 0 || ::lseek(fd_, 0, SEEK_SET) != 0) {
    return ErrnoText("Failed writing to", file_, errno);
  }
  return {};
}

std::string DownloadWriter::ContinueAfter(std::uint64_t bytes, text::Sha256& hash) {
  // Read once, before anything is appended: no second pass over the file later.
  std::vector<char> buffer(64 * 1024);
  std::uint64_t done = 0;
  while (done < bytes) {
    const std::size_t want =
        static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), bytes - done));
    const ssize_t n = ::pread(fd_, buffer.data(), want, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return ErrnoText("Failed to read", file_, errno);
    if (n == 0)
      return "Failed to read " + file_.string() + ": the kept part is shorter than expected";
    hash.Update(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
    done += static_cast<std::uint64_t>(n);
  }
  // Bytes past the kept part are cut off, so a shorter remainder leaves no old tail. pread has not
  // moved the offset, hence the seek.
  if (::ftruncate(fd_, static_cast<off_t>(bytes)) != 0 ||
      ::lseek(fd_, static_cast<off_t>(bytes), SEEK_SET) < 0) {
    return ErrnoText("Failed writing to", file_, errno);
  }
  gathered_.clear();
  fileBytes_ = bytes;
  return {};
}

std::string DownloadWriter::Write(const char* data, std::size_t size) {
  // With 200 KiB gathered, 40 KiB more is only stored, 56 KiB fills the block to 256 KiB and
  // writes it now, and 100 KiB first writes the 200 and then starts the next block.
  if (gathered_.size() + size <= kWriteBytes) {
    if (gathered_.capacity() < kWriteBytes) gathered_.reserve(kWriteBytes);
    gathered_.append(data, size);
    if (gathered_.size() < kWriteBytes) return {};
    data = nullptr;
    size = 0;
  }
  std::string error = WriteOut(gathered_.data(), gathered_.size());
  gathered_.clear();
  if (error.empty() && size > 0) {
    // Written without a copy; the older bytes went out just above, which keeps the order.
    if (size >= kWriteBytes) return WriteOut(data, size);
    gathered_.append(data, size);
  }
  return error;
}

std::string DownloadWriter::WriteOut(const char* data, std::size_t size) {
  std::size_t written = 0;
  while (written < size) {
    const ssize_t n = ::write(fd_, data + written, size - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return ErrnoText("Failed writing to", file_, n < 0 ? errno : EIO);
    written += static_cast<std::size_t>(n);
    // Counted per write, so after a failure the count still tells what reached the file.
    fileBytes_ += static_cast<std::uint64_t>(n);
  }
  return {};
}

std::string DownloadWriter::Close() {
  std::string error = WriteOut(gathered_.data(), gathered_.size());
  gathered_.clear();
  const int fd = fd_;
  // Cleared before closing, so the destructor neither writes nor closes a second time.
  fd_ = -1;
  if (::close(fd) != 0 && error.empty()) return ErrnoText("Failed writing to", file_, errno);
  return error;
}

}  // namespace velmora::net
