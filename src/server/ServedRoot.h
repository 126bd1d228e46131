#pragma once

#include <fcntl.h>

#include <string>
#include <string_view>

namespace velmora::server {

// The served folder, opened once, and the files beneath it. The kernel walks
// a requested name beneath the opened root (openat2, RESOLVE_BENEATH), so
// neither ".." segments nor a link can lead out of it, and nothing changed
// on disk meanwhile can either. Where the kernel lacks that call or refuses
// it, the name is resolved with realpath, checked to lie inside the root, and
// the result opened with links refused. Files are opened non-blocking, so a
// named pipe in the tree cannot stall the server.
//
// Threads: Open runs before the server's thread starts (and again on that
// thread when the root could not be opened then), Close after the thread has
// ended; everything else runs on the server's thread.
class ServedRoot {
 public:
  ServedRoot();
  ~ServedRoot();
  ServedRoot(const ServedRoot&) = delete;
  ServedRoot& operator=(const ServedRoot&) = delete;

  // Serves `directory` (with its trailing separator) and opens it; IsOpen
  // tells whether that worked.
  void Open(std::string directory);
  // Opens the root again when it could not be opened before; true when open.
  bool Reopen();
  void Close();
  bool IsOpen() const { return rootFd_ >= 0; }
  // The opened root's descriptor, for looking up names relative to it.
  int Descriptor() const { return rootFd_; }

  // Whether `name` under the root's path is a regular file, links followed.
  bool HasRegularFile(std::string_view name);
  // Opens `relative` (decoded, not starting with "/") beneath the root and
  // leaves in RealPath the opened file's own path under the root; -1 when it
  // is absent, outside or cannot be opened, with `status` set for that (404
  // or 500).
  // `flags` are how the file is opened: for reading, or only to look at
  // what the name leads to (any kind of entry, no read permission needed).
  static constexpr int kReadFlags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
  static constexpr int kLookFlags = O_PATH | O_CLOEXEC;
  int OpenFile(std::string_view relative, unsigned& status, int flags = kReadFlags);
  // The path under the root of the file opened last, links resolved.
  const std::string& RealPath() const { return realPath_; }

 private:
  void Resolve();
  bool IsInside(std::string_view resolved) const;
  // Opens `relative` after resolving it under the root, links followed.
  int OpenResolved(std::string_view relative, unsigned& status, int flags);

  std::string directory_;
  int rootFd_ = -1;
  // Whether the kernel can open a file beneath the root on its own.
  bool canOpenBeneath_ = false;
  // The root as resolved on disk (symbolic links followed), without a
  // trailing separator.
  std::string resolvedRoot_;
  // Reused for every request to avoid allocating.
  std::string filePath_;
  std::string realPath_;
};

}  // namespace velmora::server
