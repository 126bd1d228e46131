/*
 * Turns the bytes of a descriptor into trimmed, non-empty lines without waiting for input. Poll
 * reads only after poll() with a zero timeout reports something, and partial_ carries an
 * unfinished line over to the next call.
 */
#include "desktop/ConsoleInput.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace velmora::desktop {

namespace {

std::string Trimmed(std::string text) {
  const char* space = " \t\r\n";
  size_t start = text.find_first_not_of(space);
  if (start == std::string::npos) return "";
  size_t end = text.find_last_not_of(space);
  return text.substr(start, end - start + 1);
}

}  // namespace

std::vector<std::string> ConsoleInput::Poll() {
  std::vector<std::string> lines;
  if (fd_ < 0 || ended_) return lines;
  // At most 16 reads of 1024 bytes, 16 KiB in one call, so an endless input cannot hold the
  // caller.
  for (int round = 0; round < 16; ++round) {
    pollfd p{fd_, POLLIN, 0};
    int ready = poll(&p, 1, 0);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    if ((p.revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) == 0) break;
    char buffer[1024];
    ssize_t n = read(fd_, buffer, sizeof(buffer));
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) {
      ended_ = true;
      break;
    }
    partial_.append(buffer, static_cast<size_t>(n));
    size_t newline;
    // "ab\ncd" gives the line "ab" and leaves "cd" in partial_.
    while ((newline = partial_.find('\n')) != std::string::npos) {
      std::string line = Trimmed(partial_.substr(0, newline));
      partial_.erase(0, newline + 1);
      if (!line.empty()) lines.push_back(std::move(line));
    }
    // A line without an end that grows without bound is dropped, not kept.
    if (partial_.size() > kMaxLineBytes) partial_.clear();
  }
  // No newline can follow any more, so what is left counts as the last line.
  if (ended_) {
    std::string last = Trimmed(partial_);
    partial_.clear();
    if (!last.empty()) lines.push_back(std::move(last));
  }
  return lines;
}

}  // namespace velmora::desktop
