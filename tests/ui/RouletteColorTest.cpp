/*
 * Checks the mapping from an integer to a roulette colour over the wheel's 0 to 36 and at values
 * outside it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <vector>

#include "engine/Color.h"
#include "ui/RouletteColor.h"

namespace velmora::ui {
namespace {

TEST(RouletteColorTest, OfEveryNumber) {
  const std::vector<std::int32_t> red = {1,  3,  5,  7,  9,  12, 14, 16, 18,
                                         19, 21, 23, 25, 27, 30, 32, 34, 36};
  // Pure channel values, unlike the shades RecentResultsList uses for its rows.
  const engine::Color green{0, 1, 0, 1};
  const engine::Color redColour{1, 0, 0, 1};
  const engine::Color black{0, 0, 0, 1};
  EXPECT_EQ(RouletteColor::OfNumber(0), green);
  for (std::int32_t n = 1; n <= 36; ++n) {
    const bool isRed = std::find(red.begin(), red.end(), n) != red.end();
    EXPECT_EQ(RouletteColor::OfNumber(n), isRed ? redColour : black) << n;
  }
  // Anything outside 0 to 36 falls back to black and does not throw; the integer limits are
  // included.
  for (std::int32_t n : {37, 38, 100, -1, -36, INT_MAX, INT_MIN}) {
    EXPECT_EQ(RouletteColor::OfNumber(n), black) << n;
  }
}

}  // namespace
}  // namespace velmora::ui
