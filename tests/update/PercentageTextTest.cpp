/*
 * Checks the whole-number percent text made from a float, with a table that leans on values lying
 * exactly halfway between two whole numbers.
 */
#include <gtest/gtest.h>

#include "update/PercentageText.h"

namespace velmora::update {
namespace {

TEST(PercentageTextTest, WholePercentagesWithHalvesToTheEvenNeighbour) {
  const struct {
    // 12.5 is as near to 12 as to 13 and takes the even 12, while 13.5 takes 14; 42.51 is past the
    // half and simply rounds up.
    float value;
    const char* text;
  } rows[] = {{0.0f, "0%"},    {37.5f, "38%"},   {12.5f, "12%"}, {13.5f, "14%"},
              {0.5f, "0%"},    {1.5f, "2%"},     {2.5f, "2%"},   {99.4f, "99%"},
              {99.5f, "100%"}, {100.0f, "100%"}, {42.0f, "42%"}, {42.51f, "43%"}};
  for (const auto& row : rows) EXPECT_EQ(PercentageText::Of(row.value), row.text) << row.value;
}

}  // namespace
}  // namespace velmora::update
