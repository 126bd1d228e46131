/*
 * Pins which texts the decoder takes as bare Base64 in the standard alphabet and which it refuses
 * with an empty optional.
 */
#include <gtest/gtest.h>

#include "text/Base64Text.h"

namespace velmora::text {
namespace {

TEST(Base64TextTest, BareBase64OnlyIsDecoded) {
  EXPECT_EQ(Base64Text::Decode(""), "");
  EXPECT_EQ(Base64Text::Decode("TWFu"), "Man");
  EXPECT_EQ(Base64Text::Decode("TWE="), "Ma");
  EXPECT_EQ(Base64Text::Decode("TQ=="), "M");
  // The line break inside the group is skipped, so four letters still make three bytes.
  EXPECT_EQ(Base64Text::Decode("TW\r\nFu"), "Man");
  EXPECT_EQ(Base64Text::Decode("+/+/"), "\xFB\xFF\xBF");
  for (const char* bad :
       {"TWF", "T=Fu", "TQ=a", "TWFu====", "-_-_", "data:image/png;base64,TWFu"}) {
    EXPECT_FALSE(Base64Text::Decode(bad).has_value()) << bad;
  }
}

}  // namespace
}  // namespace velmora::text
