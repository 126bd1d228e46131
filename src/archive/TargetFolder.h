#pragma once

#include <string>

#include "archive/FileDescriptor.h"

namespace velmora::archive {

// The folder an archive unpacks into, and the folders beneath it. Those are
// created one segment at a time, each opened without following a symbolic
// link, so nothing is ever created through a link found inside the target.
// The folder opened last stays open for the next entry, which is usually in
// the same one. The calling thread only.
class TargetFolder {
 public:
  explicit TargetFolder(std::string outFolder);

  // Creates the target folder (and its parents) and opens it; false with
  // `error` set ("cannot create ...") when it cannot be had.
  bool Create(std::string& error);
  // The target folder's descriptor; -1 before Create.
  int Root() const { return root_.Get(); }

  // The descriptor of the folder `relative` ('/'-separated, "" for the
  // target folder itself), created where missing; -1 with `error` set when
  // it cannot be had, a symbolic link in the way included. Valid until the
  // next call.
  int Open(const std::string& relative, std::string& error);

 private:
  // Opens or creates `segment` in the folder `at`; -1 with `error` set,
  // `path` being the folder's path relative to the target.
  int OpenSegment(int at, const std::string& segment, const std::string& path,
                  std::string& error) const;
  std::string Problem(const std::string& path, int error) const;

  std::string outFolder_;
  FileDescriptor root_;
  FileDescriptor open_;
  std::string openPath_;
};

}  // namespace velmora::archive
