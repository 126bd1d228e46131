/*
 * Builds each log line in full before taking the mutex, then appends it to one open descriptor
 * whose size is tracked in memory. Write decides from that size whether Rotate must first move the
 * file aside, and Open sets descriptor and size together. Open and Rotate rely on the caller
 * holding the mutex.
 */
#include "engine/RotatingFileLogSink.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <string>

#include "text/TerminalText.h"

namespace velmora::engine {

namespace {

constexpr mode_t kOwnerOnly = 0600;

std::string UtcNow() {
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm utc{};
  gmtime_r(&now, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

// Retries a write interrupted by a signal and continues after a partial one from the first
// unwritten byte.
bool WriteAll(int fd, const std::string& text) {
  const char* data = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, data, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    left -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

RotatingFileLogSink::RotatingFileLogSink(std::filesystem::path path, std::uintmax_t maxBytes)
    : path_(std::move(path)), maxBytes_(maxBytes > 0 ? maxBytes : 1) {
  std::lock_guard lock(mutex_);
  Open(false);
}

RotatingFileLogSink::~RotatingFileLogSink() {
  if (fd_ >= 0) ::close(fd_);
}

std::filesystem::path RotatingFileLogSink::PreviousOf(const std::filesystem::path& path) {
  return path.string() + ".1";
}

void RotatingFileLogSink::Open(bool truncate) {
  if (fd_ >= 0) ::close(fd_);
  size_ = 0;
  const int flags =
      O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW | (truncate ? O_TRUNC : 0);
  fd_ = ::open(path_.c_str(), flags, kOwnerOnly);
  if (fd_ < 0) return;
  // A file an older run (or another umask) left open to others is made private.
  ::fchmod(fd_, kOwnerOnly);
  struct stat info {};
  // Text kept from an earlier run counts towards the cap, so an append must start from the real
  // size.
  if (::fstat(fd_, &info) == 0) size_ = static_cast<std::uintmax_t>(info.st_size);
}

void RotatingFileLogSink::Rotate() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  std::error_code ignored;
  std::filesystem::rename(path_, PreviousOf(path_), ignored);
  // Truncating keeps the cap even when the rename failed and the old text is still under this
  // path.
  Open(true);
}

void RotatingFileLogSink::Write(const LogEntry& entry) {
  std::string line = UtcNow() + " [" + LogLevelName(entry.level) + "] " +
                     velmora::text::TerminalText::Printable(entry.text);
  // Leaves room for the newline: with a cap of 10, a longer line is cut to 9 bytes.
  if (line.size() + 1 > maxBytes_) line.resize(maxBytes_ > 1 ? maxBytes_ - 1 : 0);
  line += '\n';
  std::lock_guard lock(mutex_);
  // An empty file is never rotated. With a cap of 100 and 90 bytes written, a 10-byte line still
  // fits and an 11-byte line rotates.
  if (size_ > 0 && size_ + line.size() > maxBytes_) Rotate();
  if (fd_ < 0) return;
  if (WriteAll(fd_, line)) size_ += line.size();
}

}  // namespace velmora::engine
