#pragma once

#include <sys/stat.h>

#include <string>
#include <vector>

#include "storage/DataDirectoryLayout.h"

namespace velmora::server {

class ServedRoot;

// What the server never serves, under any name that leads to it: the
// player's session file at the root, a temporary file of an atomic write
// (".<name>.tmp-<suffix>", which may hold the session in the making), a file
// with no name left, and every refused name (relative to the root): a file by
// its identity, a folder by its identity with everything beneath it. The
// names are looked up on every request, so an entry may appear after the
// start. The refused names are given in one list
// (HttpServerOptions::refusedNames); the session is refused always.
//
// Threads: built before the server's thread starts; IsRefused runs on that
// thread only.
class RefusedFiles {
 public:
  // Holds the player's session; it lies in the served directory but is no
  // content. A literal, so its data ends in the NUL that fstatat needs.
  static constexpr const char* kSessionFileName = storage::DataDirectoryLayout::kSession.data();

  explicit RefusedFiles(std::vector<std::string> names = {});

  // Reads the status of `file`, opened by `root` last, into `opened` (all
  // zero when it cannot be read, and then not refused). True for what is
  // never served.
  bool IsRefused(const ServedRoot& root, int file, struct stat& opened);

 private:
  // Whether one of the folders on the opened file's own path is `folder`.
  bool IsBeneath(const ServedRoot& root, const struct stat& folder);

  std::vector<std::string> names_;
  std::string folderPath_;  // reused for every request to avoid allocating
};

}  // namespace velmora::server
