#pragma once

#include <string>
#include <vector>

namespace velmora::desktop {

// Lines typed (or piped) on a file descriptor, read without ever blocking:
// each Poll takes what has arrived. Works the same on a terminal, a pipe or
// a file; after the end of the input it reads nothing more.
class ConsoleInput {
 public:
  static constexpr size_t kMaxLineBytes = 4096;

  explicit ConsoleInput(int fd) : fd_(fd) {}

  // The complete lines that have arrived, trimmed, in order.
  std::vector<std::string> Poll();
  bool Ended() const { return ended_; }

 private:
  int fd_;
  bool ended_ = false;
  std::string partial_;
};

}  // namespace velmora::desktop
