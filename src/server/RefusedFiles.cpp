#include "server/RefusedFiles.h"

#include <fcntl.h>

#include <string_view>

#include "server/ServedRoot.h"

namespace velmora::server {

namespace {

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

std::string_view LastSegment(std::string_view path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

RefusedFiles::RefusedFiles(std::vector<std::string> names) : names_(std::move(names)) {}

bool RefusedFiles::IsRefused(const ServedRoot& root, int file, struct stat& opened) {
  // The session's status is read before the opened file's, so that a
  // session replaced in between has left the opened file without a name.
  struct stat refused {};
  const bool hasSession = ::fstatat(root.Descriptor(), kSessionFileName, &refused, 0) == 0;
  if (::fstat(file, &opened) != 0) {
    opened = {};
    return false;
  }
  if (opened.st_nlink == 0) return true;
  if (hasSession && SameFile(opened, refused)) return true;
  // A temporary file of an atomic write may hold the session in the making.
  if (storage::DataDirectoryLayout::IsTemporaryFile(LastSegment(root.RealPath()))) return true;
  for (const std::string& name : names_) {
    if (::fstatat(root.Descriptor(), name.c_str(), &refused, 0) != 0) continue;
    if (SameFile(opened, refused)) return true;
    if (S_ISDIR(refused.st_mode) && IsBeneath(root, refused)) return true;
  }
  return false;
}

bool RefusedFiles::IsBeneath(const ServedRoot& root, const struct stat& folder) {
  const std::string& path = root.RealPath();
  for (std::size_t slash = path.find('/'); slash != std::string::npos;
       slash = path.find('/', slash + 1)) {
    folderPath_.assign(path, 0, slash);
    struct stat on {};
    if (::fstatat(root.Descriptor(), folderPath_.c_str(), &on, AT_SYMLINK_NOFOLLOW) == 0 &&
        SameFile(on, folder))
      return true;
  }
  return false;
}

}  // namespace velmora::server
