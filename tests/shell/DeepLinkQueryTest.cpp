/*
 * Pins down the link parser by itself: which strings count as links, how the query splits into
 * ordered pairs, and how escapes decode.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "shell/DeepLinkQuery.h"

namespace velmora::shell {
namespace {

TEST(DeepLinkQueryTest, PairsAreDecodedInTheirOrder) {
  // A piece without "=" becomes a value under an empty key, so "flag" gives {"", "flag"}. The
  // empty piece in "&&" gives no pair, and the fragment "#f=g" is cut off.
  const auto query = DeepLinkQuery::Parse("velmora://pay/x?AddCash=T%2042&a+b=c+d&flag&=v&&e=#f=g");
  ASSERT_TRUE(query.has_value());
  const std::vector<DeepLinkQuery::Pair> expected = {
      {"AddCash", "T 42"}, {"a b", "c d"}, {"", "flag"}, {"", "v"}, {"e", ""}};
  EXPECT_EQ(query->Pairs(), expected);
  EXPECT_EQ(query->Value("AddCash"), "T 42");
  EXPECT_EQ(query->Value("addcash"), std::nullopt);
}

TEST(DeepLinkQueryTest, OnlyAbsoluteUrisAreLinks) {
  // A scheme must start with a letter and have something after its colon; a raw space anywhere
  // refuses the link.
  for (const char* link : {"", "?AddCash=1", "/path?AddCash=1", "1abc:x?AddCash=1",
                           "scheme:", "has space://x?AddCash=1", "velmora://pay?AddCash=1 2"}) {
    EXPECT_FALSE(DeepLinkQuery::Parse(link).has_value()) << link;
  }
  for (const char* link : {"velmora://pay", "upi:pay?AddCash=1", "a+b.c-d://x"}) {
    EXPECT_TRUE(DeepLinkQuery::Parse(link).has_value()) << link;
  }
}

TEST(DeepLinkQueryTest, MalformedEscapesStayAsTheyAre) {
  EXPECT_EQ(DeepLinkQuery::Decode("100%"), "100%");
  EXPECT_EQ(DeepLinkQuery::Decode("%zz%4"), "%zz%4");
  EXPECT_EQ(DeepLinkQuery::Decode("%41%62"), "Ab");
}

}  // namespace
}  // namespace velmora::shell
