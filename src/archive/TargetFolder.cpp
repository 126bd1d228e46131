/*
 * Walks a relative path from the target folder's descriptor, opening or creating one segment at a
 * time relative to the folder above it. Create comes first, because Open starts from the
 * descriptor it stores. The last folder reached is cached with its path, so a run of entries in
 * one folder costs a single walk.
 */
#include "archive/TargetFolder.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <utility>

namespace velmora::archive {

namespace fs = std::filesystem;

TargetFolder::TargetFolder(std::string outFolder) : outFolder_(std::move(outFolder)) {}

bool TargetFolder::Create(std::string& error) {
  std::error_code ec;
  fs::create_directories(outFolder_, ec);
  // This open decides the outcome; the error from creating the folders only serves the message.
  root_.Reset(::open(outFolder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (root_.Get() < 0) {
    error = "cannot create " + outFolder_ + ": " +
            (ec ? ec.message() : std::string(std::strerror(errno)));
    return false;
  }
  return true;
}

int TargetFolder::Open(const std::string& relative, std::string& error) {
  if (relative.empty()) return root_.Get();
  if (open_.Get() >= 0 && relative == openPath_) return open_.Get();
  // The cache is emptied before the walk, so a walk that fails halfway cannot leave a path paired
  // with a closed descriptor.
  open_.Reset();
  openPath_.clear();
  FileDescriptor current;
  // For "a/b" the first round opens "a" in the target folder, the second opens "b" in the
  // descriptor of "a" and reports problems under "a/b".
  for (std::size_t start = 0; start < relative.size();) {
    std::size_t end = relative.find('/', start);
    if (end == std::string::npos) end = relative.size();
    const int at = current.Get() >= 0 ? current.Get() : root_.Get();
    const int fd =
        OpenSegment(at, relative.substr(start, end - start), relative.substr(0, end), error);
    if (fd < 0) return -1;
    current.Reset(fd);  // the folder above is no longer needed
    start = end + 1;
  }
  openPath_ = relative;
  open_.Reset(current.Release());
  return open_.Get();
}

int TargetFolder::OpenSegment(int at, const std::string& segment, const std::string& path,
                              std::string& error) const {
  constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
  int fd = ::openat(at, segment.c_str(), kFlags);
  if (fd < 0 && errno == ENOENT) {
    // EEXIST means something else created the name since the first open; the second open then
    // tells whether it is a folder.
    if (::mkdirat(at, segment.c_str(), 0777) != 0 && errno != EEXIST) {
      error = Problem(path, errno);
      return -1;
    }
    fd = ::openat(at, segment.c_str(), kFlags);
  }
  if (fd >= 0) return fd;
  int problem = errno;
  struct stat info {};
  // Opening a link with these flags can report ENOTDIR, the same as for a plain file, so the name
  // itself is examined to tell the two apart.
  if ((problem == ENOTDIR || problem == ELOOP) &&
      ::fstatat(at, segment.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode)) {
    problem = ELOOP;
  }
  error = Problem(path, problem);
  return -1;
}

std::string TargetFolder::Problem(const std::string& path, int error) const {
  const std::string full = (fs::path(outFolder_) / path).string();
  // ELOOP stands for a symbolic link found where a folder belongs.
  if (error == ELOOP) return "cannot create " + full + ": it is a symbolic link";
  return "cannot create " + full + ": " + std::strerror(error);
}

}  // namespace velmora::archive
