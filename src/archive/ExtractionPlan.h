#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "archive/ExtractionLimits.h"
#include "archive/UnpackJob.h"
#include "archive/ZipDirectory.h"
#include "archive/ZipReader.h"

namespace velmora::archive {

// The files an archive puts in place, in central-directory order, up to the
// first entry whose name cannot be read or is refused (EntryPath). Directory
// entries are left out: folders come into being as parents of files. Made on
// the calling thread before anything is unpacked; the refusal is reported
// only after the entries before it are in place.
//
// A plan can also hold the archive invalid as a whole, so that nothing of it
// is written: two files of one name, files that declare more than the
// limits' total, or a large entry compressed beyond the limits' ratio.
class ExtractionPlan {
 public:
  static ExtractionPlan Make(const ZipReader& reader, const ZipDirectory& directory,
                             const ExtractionLimits& limits);

  std::vector<UnpackJob>& Jobs() { return jobs_; }
  const std::vector<UnpackJob>& Jobs() const { return jobs_; }
  // The sizes the planned files declare, summed without overflow (capped at
  // a quarter of the range, so margins added later cannot overflow either).
  std::uint64_t DeclaredBytes() const { return declared_; }
  // Why the walk stops early ("refused entry ...: it ..."); "" when it does not.
  const std::string& Refusal() const { return refusal_; }
  // Why nothing of the archive may be written ("refused archive: ..."); ""
  // when the limits hold.
  const std::string& Invalid() const { return invalid_; }

 private:
  std::vector<UnpackJob> jobs_;
  std::uint64_t declared_ = 0;
  std::string refusal_;
  std::string invalid_;
};

}  // namespace velmora::archive
