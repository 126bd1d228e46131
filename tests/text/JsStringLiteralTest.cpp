#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "text/JsStringLiteral.h"

namespace velmora::text {
namespace {

// What a script engine makes of the body of a single-quoted literal, for the
// escapes the shell writes; nullopt where the literal would end early or break.
std::optional<std::string> ReadLiteral(const std::string& body) {
  std::string out;
  for (size_t i = 0; i < body.size(); ++i) {
    const char c = body[i];
    if (c == '\'' || c == '\n' || c == '\r') return std::nullopt;
    if (body.compare(i, 3, "\xE2\x80\xA8") == 0 || body.compare(i, 3, "\xE2\x80\xA9") == 0) {
      return std::nullopt;  // a line terminator to older engines
    }
    if (c != '\\') {
      out += c;
      continue;
    }
    if (++i >= body.size()) return std::nullopt;
    switch (body[i]) {
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      case 't':
        out += '\t';
        break;
      case 'x':
        out += static_cast<char>(std::stoi(body.substr(i + 1, 2), nullptr, 16));
        i += 2;
        break;
      case 'u':
        out += body.substr(i + 1, 4) == "2028" ? "\xE2\x80\xA8" : "\xE2\x80\xA9";
        i += 4;
        break;
      default:
        out += body[i];
    }
  }
  return out;
}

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
      std::string("nul\0byte", 8),
      "\x01\x1f\x7f",
      R"(x'); alert(document.cookie); (')",
      R"({"accessToken":"a\"b"})",
      "caf\xC3\xA9 \xF0\x9F\x8E\xB2",
  };
  for (const auto& value : values) {
    const std::string body = JsStringLiteral::Escape(value);
    EXPECT_EQ(ReadLiteral(body), value) << body;
    EXPECT_EQ(JsStringLiteral::Quote(value), "'" + body + "'");
  }
}

TEST(JsStringLiteralTest, JsonAndOrdinaryTextStayAsTheyAre) {
  for (const char* text : {R"({"accessToken":"tok-123"})", "http://127.0.0.1:1/ludo/2/index.html",
                           "Game is not Available?"}) {
    EXPECT_EQ(JsStringLiteral::Escape(text), text);
  }
}

}  // namespace
}  // namespace velmora::text
