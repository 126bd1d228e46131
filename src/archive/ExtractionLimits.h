#pragma once

#include <cstdint>

namespace velmora::archive {

// How much one archive may unpack to, checked on the sizes its entries
// declare before anything is written (an entry that unpacks to more than it
// declares fails on its own). The callers pass one for the web bundle and
// one for each game.
struct ExtractionLimits {
  static constexpr std::uint64_t kDefaultMaxTotalBytes = std::uint64_t{1} << 30;  // 1 GiB
  // Entries up to this size may be compressed any amount: small files of one
  // repeated byte are common and harmless.
  static constexpr std::uint64_t kRatioFreeBytes = std::uint64_t{1} << 20;  // 1 MiB
  static constexpr std::uint64_t kDefaultMaxRatio = 200;

  // The most the files of one archive may declare in all.
  std::uint64_t maxTotalBytes = kDefaultMaxTotalBytes;
  // The most an entry above kRatioFreeBytes may declare per stored byte; 0
  // for no limit.
  std::uint64_t maxRatio = kDefaultMaxRatio;
};

}  // namespace velmora::archive
