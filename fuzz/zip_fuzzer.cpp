// ZIP archives from the network: extraction never throws, never writes
// outside its target folder, and never leaves temporary files behind.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <span>
#include <string>

#include "FuzzScratch.h"
#include "QuietLog.h"
#include "common/ZipExtractor.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  velmora::fuzz::QuietLog::Install();
  static velmora::fuzz::FuzzScratch scratch("velmora-zip-fuzz");
  scratch.Clear();
  const std::filesystem::path target = scratch.Work() / "out";
  std::filesystem::create_directories(target);

  // Two threads, so the parallel unpack and its in-order commit are exercised.
  Velmora::Extra::ZipExtractor::Extract(std::span<const std::uint8_t>(data, size), target.string(),
                                        false, 2);

  if (scratch.EscapedWork()) std::abort();
  for (const auto& entry : std::filesystem::directory_iterator(scratch.Work())) {
    if (entry.path() != target) std::abort();  // written beside the target
  }
  for (const auto& entry : std::filesystem::recursive_directory_iterator(target)) {
    if (entry.path().filename().string().find(".part-") != std::string::npos) std::abort();
  }
  return 0;
}
