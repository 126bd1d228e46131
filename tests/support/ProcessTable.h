#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace velmora::testing {

// One process as /proc shows it at the moment it was read.
struct ProcessInfo {
  pid_t pid = 0;
  pid_t parent = 0;
  pid_t group = 0;
  char state = '?';
  std::string commandLine;  // arguments separated by NUL, empty for kernel threads
  long residentKiB = 0;
};

// Processes come and go while /proc is walked: one that ends between the
// listing and the read of its files is simply left out, never an error.
std::optional<ProcessInfo> ReadProcess(pid_t pid);
std::vector<ProcessInfo> ListProcesses();

}  // namespace velmora::testing
