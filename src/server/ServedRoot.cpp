#include "server/ServedRoot.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace velmora::server {

namespace {

// Opens `path` relative to `directory` with the kernel keeping the walk to
// the rules in `resolve`; -1 with errno set otherwise.
int OpenAt(int directory, const char* path, std::uint64_t resolve, int flags) {
  open_how how{};
  how.flags = static_cast<std::uint64_t>(flags);
  how.resolve = resolve;
  return static_cast<int>(::syscall(SYS_openat2, directory, path, &how, sizeof how));
}

// `relative` with empty, "." and ".." segments worked out, as the kernel
// walks it when no link is on the way; into `normal`.
void Normalize(std::string_view relative, std::string& normal) {
  normal.clear();
  while (!relative.empty()) {
    const std::size_t slash = relative.find('/');
    const std::string_view segment = relative.substr(0, slash);
    relative = slash == std::string_view::npos ? std::string_view{} : relative.substr(slash + 1);
    if (segment.empty() || segment == ".") continue;
    if (segment == "..") {
      const std::size_t last = normal.find_last_of('/');
      normal.resize(last == std::string::npos ? 0 : last);
      continue;
    }
    if (!normal.empty()) normal.push_back('/');
    normal.append(segment);
  }
}

}  // namespace

ServedRoot::ServedRoot() { filePath_.reserve(PATH_MAX); }

ServedRoot::~ServedRoot() { Close(); }

void ServedRoot::Open(std::string directory) {
  directory_ = std::move(directory);
  Resolve();
}

bool ServedRoot::Reopen() {
  if (rootFd_ < 0) Resolve();
  return rootFd_ >= 0;
}

void ServedRoot::Close() {
  if (rootFd_ >= 0) ::close(rootFd_);
  rootFd_ = -1;
}

void ServedRoot::Resolve() {
  Close();
  resolvedRoot_.clear();
  char resolved[PATH_MAX];
  if (::realpath(directory_.c_str(), resolved) == nullptr) return;
  rootFd_ = ::open(resolved, O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (rootFd_ < 0) return;
  resolvedRoot_ = resolved;
  if (resolvedRoot_ == "/") resolvedRoot_.clear();
  // Kernels without the call, and sandboxes that refuse it, take the resolved path every time.
  const int probe = OpenAt(rootFd_, ".", RESOLVE_BENEATH, kReadFlags);
  canOpenBeneath_ = probe >= 0;
  if (probe >= 0) ::close(probe);
}

bool ServedRoot::IsInside(std::string_view resolved) const {
  return resolved.size() > resolvedRoot_.size() + 1 && resolved.starts_with(resolvedRoot_) &&
         resolved[resolvedRoot_.size()] == '/';
}

bool ServedRoot::HasRegularFile(std::string_view name) {
  filePath_.assign(directory_).append(name);
  struct stat info {};
  return ::stat(filePath_.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

int ServedRoot::OpenResolved(std::string_view relative, unsigned& status, int flags) {
  filePath_.assign(directory_).append(relative);
  char resolved[PATH_MAX];
  if (::realpath(filePath_.c_str(), resolved) == nullptr) return -1;
  if (!IsInside(resolved)) return -1;
  realPath_.assign(resolved + resolvedRoot_.size() + 1);
  // The resolved path has no links left; walked again with links refused, a
  // component swapped for one since cannot lead out of the root.
  int fd = -1;
  if (canOpenBeneath_)
    fd = OpenAt(rootFd_, realPath_.c_str(), RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS, flags);
  else
    fd = ::open(resolved, flags | O_NOFOLLOW);
  if (fd < 0) status = errno == ENOENT ? 404 : 500;
  return fd;
}

int ServedRoot::OpenFile(std::string_view relative, unsigned& status, int flags) {
  status = 404;
  filePath_.assign(relative);
  // Without links on the way the name, worked out, is the file's own path;
  // with them the kernel says where the walk ended.
  if (canOpenBeneath_) {
    int fd = OpenAt(rootFd_, filePath_.c_str(), RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS, flags);
    if (fd >= 0) {
      Normalize(relative, realPath_);
      return fd;
    }
    if (errno == ENOENT || errno == ENOTDIR) return -1;
    if (errno == ELOOP) {
      fd = OpenAt(rootFd_, filePath_.c_str(), RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS, flags);
      if (fd < 0 && (errno == ENOENT || errno == ENOTDIR)) return -1;
      if (fd >= 0) {
        char link[64];
        std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
        char resolved[PATH_MAX];
        const ssize_t size = ::readlink(link, resolved, sizeof resolved - 1);
        if (size > 0) {
          const std::string_view where(resolved, static_cast<std::size_t>(size));
          if (IsInside(where)) {
            realPath_.assign(where.substr(resolvedRoot_.size() + 1));
            return fd;
          }
        }
        // Where it ended cannot be told: decided on the resolved path below.
        ::close(fd);
      }
    }
  }
  // A walk it will not keep beneath (".." above the root and back, an
  // absolute link into it), or any other failure, is decided on the resolved path.
  return OpenResolved(relative, status, flags);
}

}  // namespace velmora::server
