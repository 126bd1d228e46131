#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "text/Base64Text.h"

namespace velmora::text {
namespace {

TEST(Base64TextTest, BareBase64OnlyIsDecoded) {
  struct Case {
    std::string_view text;
    std::optional<std::string> bytes;  // nothing: not Base64
  };
  const Case kCases[] = {
      {"", ""},
      {"TWFu", "Man"},
      {"TWE=", "Ma"},
      {"TQ==", "M"},
      {"TW\r\nFu", "Man"},
      {" TW Fu\t", "Man"},
      {"+/+/", "\xFB\xFF\xBF"},
      // A screenshot as the browser sends it: the start of a PNG file.
      {"iVBORw0KGgo=", "\x89PNG\r\n\x1A\n"},
      {"AAE=", std::string("\0\1", 2)},
      // Not Base64: cut short, padding inside or too long, another alphabet, a data URL.
      {"TWF", std::nullopt},
      {"TQ", std::nullopt},
      {"T=Fu", std::nullopt},
      {"TQ=a", std::nullopt},
      {"TWFu====", std::nullopt},
      {"-_-_", std::nullopt},
      {"data:image/png;base64,TWFu", std::nullopt},
  };
  for (const Case& c : kCases) EXPECT_EQ(Base64Text::Decode(c.text), c.bytes) << c.text;
}

}  // namespace
}  // namespace velmora::text
