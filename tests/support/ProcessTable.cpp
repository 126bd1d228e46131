#include "support/ProcessTable.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace velmora::testing {
namespace {

// The whole of a /proc file, or nothing when the process is gone (ENOENT,
// ESRCH) or the file cannot be read for any other reason.
std::optional<std::string> ReadProcFile(pid_t pid, const char* name) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/%s", static_cast<int>(pid), name);
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string text;
  char buffer[4096];
  while (true) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got > 0) {
      text.append(buffer, static_cast<size_t>(got));
    } else if (got == 0) {
      break;
    } else if (errno != EINTR) {
      ::close(fd);
      return std::nullopt;
    }
  }
  ::close(fd);
  return text;
}

}  // namespace

std::optional<ProcessInfo> ReadProcess(pid_t pid) {
  const auto stat = ReadProcFile(pid, "stat");
  if (!stat) return std::nullopt;
  // The command name is in parentheses and may itself hold blanks and ')'.
  const size_t close = stat->rfind(')');
  if (close == std::string::npos || close + 2 > stat->size()) return std::nullopt;
  ProcessInfo info;
  info.pid = pid;
  int parent = 0;
  int group = 0;
  if (std::sscanf(stat->c_str() + close + 2, "%c %d %d", &info.state, &parent, &group) != 3) {
    return std::nullopt;
  }
  info.parent = parent;
  info.group = group;
  // A process that ends after its stat was read keeps what was read of it.
  info.commandLine = ReadProcFile(pid, "cmdline").value_or("");
  if (const auto status = ReadProcFile(pid, "status")) {
    const size_t at = status->find("\nVmRSS:");
    if (at != std::string::npos)
      info.residentKiB = std::strtol(status->c_str() + at + 7, nullptr, 10);
  }
  return info;
}

std::vector<ProcessInfo> ListProcesses() {
  std::vector<ProcessInfo> processes;
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return processes;
  while (const dirent* entry = ::readdir(proc)) {
    if (std::strspn(entry->d_name, "0123456789") != std::strlen(entry->d_name)) continue;
    const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
    if (pid <= 0) continue;
    if (auto info = ReadProcess(pid)) processes.push_back(std::move(*info));
  }
  ::closedir(proc);
  return processes;
}

}  // namespace velmora::testing
