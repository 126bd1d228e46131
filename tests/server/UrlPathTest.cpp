#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "server/UrlPath.h"

namespace velmora::server {
namespace {

TEST(UrlPathTest, DecodesEscapesOnceAndRefusesWhatNamesNoFile) {
  struct Case {
    std::string_view escaped;
    std::optional<std::string_view> decoded;  // nothing: refused
  };
  const Case kCases[] = {
      {"build/index.html", "build/index.html"},
      {"a%20b.txt", "a b.txt"},
      {"%41%62%63", "Abc"},
      {"%e2%82%ac%E2%82%AC", "\u20ac\u20ac"},
      {"caf%C3%A9/men%C3%BC.json", "caf\u00e9/men\u00fc.json"},
      {"%F0%9F%8E%B2", "\U0001F3B2"},
      // Once only: an escaped percent stays a percent.
      {"100%2520", "100%20"},
      {"%2e%2e%2fsecret", "../secret"},
      {"a+b", "a+b"},
      {"", ""},
      // Malformed escapes.
      {"%", std::nullopt},
      {"a%2", std::nullopt},
      {"%zz", std::nullopt},
      {"%-1x", std::nullopt},
      {"%%41", std::nullopt},
      // A NUL would cut the name short.
      {"file%00.txt", std::nullopt},
      // Not UTF-8: stray continuation, truncated, overlong, surrogate, beyond U+10FFFF.
      {"%80", std::nullopt},
      {"%C3", std::nullopt},
      {"%C3%28", std::nullopt},
      {"%C0%AF", std::nullopt},
      {"%E0%80%AF", std::nullopt},
      {"%ED%A0%80", std::nullopt},
      {"%F4%90%80%80", std::nullopt},
      {"%FF", std::nullopt},
      {"\xC3", std::nullopt},
  };
  std::string decoded = "left over";
  for (const Case& c : kCases) {
    const bool ok = UrlPath::Decode(c.escaped, decoded);
    EXPECT_EQ(ok, c.decoded.has_value()) << c.escaped;
    if (ok && c.decoded) {
      EXPECT_EQ(decoded, *c.decoded) << c.escaped;
    }
  }
}

}  // namespace
}  // namespace velmora::server
