/*
 * Checks that escaped text, read back as a script literal, gives the original bytes, and that text
 * needing no escape passes through unchanged. Each value goes through Escape and then ReadLiteral,
 * and Quote must give that same body between single quotes.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/ScriptLiteral.h"
#include "text/JsStringLiteral.h"

namespace velmora::text {
namespace {

TEST(JsStringLiteralTest, EveryValueReadsBackExactlyAndCannotEndTheLiteral) {
  const std::vector<std::string> values = {
      "",
      "plain text",
      "it's",
      R"(back\slash)",
      R"(ends with \)",
      "line\nbreak",
      "carriage\rreturn",
      "tab\there",
      "\xE2\x80\xA8 and \xE2\x80\xA9",
      "\xE2\x82\xAC 5, \xE2\x80\xA8\xE2\x80\xA8, ends \xE2\x80",
      "\xE2",
      std::string("nul\0byte", 8),
      "\x01\x1f\x7f",
      R"(x'); alert(document.cookie); (')",
      R"({"accessToken":"a\"b"})",
      "caf\xC3\xA9 \xF0\x9F\x8E\xB2",
  };
  for (const auto& value : values) {
    const std::string body = JsStringLiteral::Escape(value);
    // Comparing with the input, not with a fixed escaped form, leaves the choice of escape open
    // while no byte may be lost.
    EXPECT_EQ(velmora::testing::ReadLiteral(body), value) << body;
    EXPECT_EQ(JsStringLiteral::Quote(value), "'" + body + "'");
  }
}

TEST(JsStringLiteralTest, JsonAndOrdinaryTextStayAsTheyAre) {
  // The double quotes of the JSON text can stay bare because Quote delimits with single quotes.
  for (const char* text : {R"({"accessToken":"tok-123"})", "http://127.0.0.1:1/ludo/2/index.html",
                           "Game is not Available?", "5 \xE2\x82\xAC"}) {
    EXPECT_EQ(JsStringLiteral::Escape(text), text);
  }
}

}  // namespace
}  // namespace velmora::text
