#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "archive/ZipDirectory.h"
#include "archive/ZipReader.h"

namespace velmora::archive {

// What every unpacking thread of one extraction shares. Set up on the
// calling thread before the threads start and not changed while they run;
// the reader locks itself.
struct UnpackContext {
  std::span<const std::uint8_t> data;
  const ZipDirectory* directory = nullptr;
  ZipReader* reader = nullptr;
  int root = -1;                             // the target folder, where the temporary files live
  std::string token;                         // of this call, in every temporary name
  std::optional<std::size_t> outOfMemoryAt;  // a test fault: the entry whose unpacking runs out

  // A token that tells this call's temporary files from another's.
  static std::string RandomToken();
  // The short hidden name of entry `index`'s temporary file in the target
  // folder: ".part-" + token + "-" + the index in hex.
  std::string TemporaryName(std::uint64_t index) const;
};

}  // namespace velmora::archive
