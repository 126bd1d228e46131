#pragma once

#include <cstdint>

#include "engine/Color.h"

namespace velmora::ui {

// The colour of a number on a single-zero roulette wheel: green for 0, red
// for the red numbers, black for every other number.
class RouletteColor {
 public:
  RouletteColor() = delete;
  static engine::Color OfNumber(std::int32_t number);
};

}  // namespace velmora::ui
