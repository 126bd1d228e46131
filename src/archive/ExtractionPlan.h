#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "archive/UnpackJob.h"
#include "archive/ZipDirectory.h"
#include "archive/ZipReader.h"

namespace velmora::archive {

// The files an archive puts in place, in central-directory order, up to the
// first entry whose name cannot be read or is refused (EntryPath). Directory
// entries are left out: folders come into being as parents of files. Made on
// the calling thread before anything is unpacked; the refusal is reported
// only after the entries before it are in place.
class ExtractionPlan {
 public:
  static ExtractionPlan Make(const ZipReader& reader, const ZipDirectory& directory);

  std::vector<UnpackJob>& Jobs() { return jobs_; }
  const std::vector<UnpackJob>& Jobs() const { return jobs_; }
  // The sizes the planned files declare, summed without overflow (capped at
  // a quarter of the range, so margins added later cannot overflow either).
  std::uint64_t DeclaredBytes() const { return declared_; }
  // Why the walk stops early ("refused entry ...: it ..."); "" when it does not.
  const std::string& Refusal() const { return refusal_; }

 private:
  std::vector<UnpackJob> jobs_;
  std::uint64_t declared_ = 0;
  std::string refusal_;
};

}  // namespace velmora::archive
