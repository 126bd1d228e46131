#include <gtest/gtest.h>

#include "shell/PageMessageDecoder.h"

namespace velmora::shell {
namespace {

TEST(PageMessageDecoderTest, DecodesTheFourFieldsAndIgnoresOtherKeys) {
  const auto envelope = PageMessageDecoder::Decode(
      R"({"type":"SocialShare","message":"m","title":"t","subject":"s","extra":{"a":1}})");
  ASSERT_TRUE(envelope.has_value());
  EXPECT_EQ(envelope->type, "SocialShare");
  EXPECT_EQ(envelope->message, "m");
  EXPECT_EQ(envelope->title, "t");
  EXPECT_EQ(envelope->subject, "s");
  const auto bare = PageMessageDecoder::Decode(R"({"type":"Close"})");
  ASSERT_TRUE(bare.has_value());
  EXPECT_EQ(bare->message, "");
}

TEST(PageMessageDecoderTest, TextThatIsNotAnEnvelopeIsRefused) {
  for (const char* text : {"", "Close", "[]", "\"Close\"", "{\"type\":"}) {
    EXPECT_FALSE(PageMessageDecoder::Decode(text).has_value()) << text;
  }
}

}  // namespace
}  // namespace velmora::shell
