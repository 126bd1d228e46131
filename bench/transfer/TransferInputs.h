#pragma once

// The transfer benchmark's inputs: deterministic archives of mixed content and
// files of incompressible bytes, the same for every run.

#include <cstdint>
#include <string>

namespace velmora::bench {

// How much of each kind the generated archive holds.
struct ZipPlan {
  int textFiles = 1600;
  int binaryFiles = 700;
  double textBytes = 82e6;
  double binaryBytes = 88e6;
};

// Write the archive or the file at `path`; 0 on success, as the exit status.
int MakeZip(const std::string& path, const ZipPlan& plan);
int MakeFile(const std::string& path, std::uint64_t bytes);

}  // namespace velmora::bench
