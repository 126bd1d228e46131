/*
 * Opens a path read-only just to get a descriptor, flushes through it and closes it again. A
 * process-wide switch is checked first, so with flushing off nothing is opened or logged.
 */
#include "storage/DiskFlush.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>

#include "engine/Log.h"

namespace velmora::storage {

namespace {

std::atomic<bool> enabled{true};

// Opens `path` for a flush; -1 (logged) when it cannot be opened.
int OpenForFlush(const std::filesystem::path& path, int flags) {
  // An empty path stands for the current directory, which is what parent_path() gives for a bare
  // file name.
  const int fd = ::open(path.empty() ? "." : path.c_str(), O_RDONLY | O_CLOEXEC | flags);
  if (fd < 0) {
    engine::Log::Warning("Could not open " + path.string() +
                         " to flush it to the disk: " + std::strerror(errno));
  }
  return fd;
}

// Reads errno itself, so it has to be called straight after the failed flush, before another
// system call can overwrite the error.
void Report(int result, const char* what, const std::filesystem::path& path) {
  if (result == 0) return;
  engine::Log::Warning(std::string("Could not flush ") + what + " " + path.string() +
                       " to the disk: " + std::strerror(errno));
}

}  // namespace

void DiskFlush::FileSystemOf(const std::filesystem::path& path) {
  if (!Enabled()) return;
  const int fd = OpenForFlush(path, 0);
  if (fd < 0) return;
  Report(::syncfs(fd), "the file system of", path);
  ::close(fd);
}

void DiskFlush::Folder(const std::filesystem::path& folder) {
  if (!Enabled()) return;
  const int fd = OpenForFlush(folder, O_DIRECTORY);
  if (fd < 0) return;
  // Some file systems cannot flush a folder; the renames are done either way.
  if (::fsync(fd) != 0 && errno != EINVAL) Report(-1, "the folder", folder);
  ::close(fd);
}

// Affects later calls only; a flush already past its check still runs.
void DiskFlush::SetEnabled(bool on) { enabled.store(on); }

bool DiskFlush::Enabled() { return enabled.load(); }

}  // namespace velmora::storage
