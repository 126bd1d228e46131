/*
 * Pins percent-encoding and its two decoders by tables of input and exact output. Encoding works
 * byte by byte with uppercase hex digits, and the path form differs from the segment form in
 * leaving slashes alone. The form decoder returns a string for malformed input too, copying broken
 * escapes through, whereas the path decoder reports failure by its return value and writes its
 * result to an output parameter.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "text/PercentCoding.h"

namespace velmora::text {
namespace {

TEST(PercentCodingTest, EncodingKeepsOnlyUnreservedAsciiAndSlashesInAPath) {
  struct Case {
    std::string text;
    std::string segment;
    std::string path;
  };
  const Case kCases[] = {
      {"", "", ""},
      {"AZaz09-._~", "AZaz09-._~", "AZaz09-._~"},
      {"ludo", "ludo", "ludo"},
      {"a b", "a%20b", "a%20b"},
      {"a/b", "a%2Fb", "a/b"},
      {"/data dir/x.apk", "%2Fdata%20dir%2Fx.apk", "/data%20dir/x.apk"},
      {"100%", "100%25", "100%25"},
      {"?#&=+", "%3F%23%26%3D%2B", "%3F%23%26%3D%2B"},
      {"..", "..", ".."},
      {"caf\xC3\xA9", "caf%C3%A9", "caf%C3%A9"},
      {std::string("\0\x1F\x7F\xFF", 4), "%00%1F%7F%FF", "%00%1F%7F%FF"},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(PercentCoding::EncodeSegment(c.text), c.segment) << c.text;
    EXPECT_EQ(PercentCoding::EncodePath(c.text), c.path) << c.text;
  }
}

TEST(PercentCodingTest, FormDecodingReadsPlusAsABlankAndKeepsMalformedEscapes) {
  struct Case {
    std::string_view text;
    std::string decoded;
  };
  // A broken escape gives up one percent sign at a time: in %%41 the first sign is kept, then %41
  // is read as A.
  const Case kCases[] = {
      {"", ""},
      {"plain", "plain"},
      {"a+b", "a b"},
      {"T%2042", "T 42"},
      {"%41%62", "Ab"},
      {"%e2%82%ac", "\xE2\x82\xAC"},
      {"%2B", "+"},
      {"%2525", "%25"},  // once only
      {"100%", "100%"},
      {"%4", "%4"},
      {"%zz%4", "%zz%4"},
      {"%%41", "%A"},
      {"%00", std::string(1, '\0')},
  };
  for (const Case& c : kCases) EXPECT_EQ(PercentCoding::DecodeForm(c.text), c.decoded) << c.text;
}

TEST(PercentCodingTest, PathDecodingRefusesMalformedEscapesAndKeepsPlus) {
  struct Case {
    std::string_view escaped;
    std::optional<std::string> decoded;  // nothing: refused
  };
  const Case kCases[] = {
      {"", ""},
      {"build/index.html", "build/index.html"},
      {"a%20b", "a b"},
      {"a+b", "a+b"},
      {"%e2%82%AC", "\xE2\x82\xAC"},
      {"100%2520", "100%20"},
      {"%00", std::string(1, '\0')},
      {"%FF", "\xFF"},  // a byte; whether it is text is the caller's question
      {"%", std::nullopt},
      {"a%2", std::nullopt},
      {"%zz", std::nullopt},
      {"%-1x", std::nullopt},
      {"%%41", std::nullopt},
  };
  // One string serves all rows without being cleared, so a decoder that appended to it instead of
  // replacing its content would fail at the first row.
  std::string decoded = "left over";
  for (const Case& c : kCases) {
    const bool ok = PercentCoding::DecodePath(c.escaped, decoded);
    EXPECT_EQ(ok, c.decoded.has_value()) << c.escaped;
    // After a refusal the output string is not compared, so its content then is no part of what
    // this test promises.
    if (ok && c.decoded) {
      EXPECT_EQ(decoded, *c.decoded) << c.escaped;
    }
  }
}

}  // namespace
}  // namespace velmora::text
