#include "desktop/DataDirectory.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "storage/DataDirectoryLayout.h"

namespace velmora::desktop {

std::filesystem::path DataDirectory::Default() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  if (xdg != nullptr && xdg[0] == '/') return std::filesystem::path(xdg) / "velmora-shell";
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] != '\0') {
    return std::filesystem::path(home) / ".local" / "share" / "velmora-shell";
  }
  return {};
}

std::string DataDirectory::Prepare(std::filesystem::path& path) {
  if (path.empty()) return "no data directory is known (HOME is not set)";
  std::error_code ec;
  path = std::filesystem::absolute(path, ec).lexically_normal();
  if (ec) return ec.message();
  std::string text = path.string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  path = text;

  // Created one level at a time so that every new level is private.
  std::filesystem::path walked;
  for (const auto& part : path) {
    walked /= part;
    if (mkdir(walked.c_str(), storage::DataDirectoryLayout::kOwnerOnlyFolderMode) != 0 &&
        errno != EEXIST) {
      return walked.string() + ": " + std::strerror(errno);
    }
  }
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) return std::strerror(errno);
  if (!S_ISDIR(info.st_mode)) return "it is not a directory";
  if (access(path.c_str(), R_OK | W_OK | X_OK) != 0) return std::strerror(errno);
  return "";
}

DataDirectory::~DataDirectory() { Unlock(); }

DataDirectory::ClaimResult DataDirectory::Claim(std::filesystem::path& path, std::string& detail) {
  detail = Prepare(path);
  if (!detail.empty()) return ClaimResult::Unusable;
  switch (Lock(path, detail)) {
    case LockResult::Locked:
      return ClaimResult::Claimed;
    case LockResult::InUse:
      return ClaimResult::InUse;
    case LockResult::Failed:
      break;
  }
  return ClaimResult::LockFailed;
}

DataDirectory::LockResult DataDirectory::Lock(const std::filesystem::path& directory,
                                              std::string& error) {
  Unlock();
  const auto path = directory / storage::DataDirectoryLayout::kLock;
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW,
                storage::DataDirectoryLayout::kOwnerOnlyFileMode);
  if (fd < 0) {
    error = path.string() + ": " + std::strerror(errno);
    return LockResult::Failed;
  }
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    int e = errno;
    close(fd);
    if (e == EWOULDBLOCK) return LockResult::InUse;
    error = path.string() + ": " + std::strerror(e);
    return LockResult::Failed;
  }
  // The holder's process id, for a person wondering which shell it is.
  std::string pid = std::to_string(getpid()) + "\n";
  if (ftruncate(fd, 0) == 0) {
    [[maybe_unused]] ssize_t n = pwrite(fd, pid.data(), pid.size(), 0);
  }
  lockFd_ = fd;
  return LockResult::Locked;
}

void DataDirectory::Unlock() {
  if (lockFd_ >= 0) close(lockFd_);
  lockFd_ = -1;
}

}  // namespace velmora::desktop
