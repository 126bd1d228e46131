#pragma once

#include <string>

#include "archive/TargetFolder.h"
#include "archive/UnpackContext.h"
#include "archive/UnpackJob.h"

namespace velmora::archive {

// Puts unpacked entries in place, one after another in central-directory
// order: creates the entry's folders, writes its log lines and renames its
// temporary file over its target, so a reader sees the old file or the whole
// new one. The calling thread only; it alone writes log lines.
class EntryCommitter {
 public:
  // With `debug`, logs the folder line (for a file in a subfolder) and the
  // target line of each file.
  EntryCommitter(const UnpackContext& context, TargetFolder& target, std::string outFolder,
                 bool debug);

  // Puts `job` (no longer Pending) in place. False, with the error logged,
  // when it failed to unpack or cannot be put in place.
  bool Commit(UnpackJob& job);

 private:
  const UnpackContext& context_;
  TargetFolder& target_;
  std::string outFolder_;
  bool debug_;
};

}  // namespace velmora::archive
