#include "ui/RouletteColor.h"

#include <algorithm>
#include <array>

namespace velmora::ui {

namespace {

// The red numbers of a single-zero roulette wheel.
constexpr std::array<std::int32_t, 18> kRedNumbers = {1,  3,  5,  7,  9,  12, 14, 16, 18,
                                                      19, 21, 23, 25, 27, 30, 32, 34, 36};

}  // namespace

engine::Color RouletteColor::OfNumber(std::int32_t number) {
  if (number == 0) return engine::Color{0, 1, 0, 1};
  if (std::find(kRedNumbers.begin(), kRedNumbers.end(), number) != kRedNumbers.end()) {
    return engine::Color{1, 0, 0, 1};
  }
  return engine::Color{0, 0, 0, 1};
}

}  // namespace velmora::ui
