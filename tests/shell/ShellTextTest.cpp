#include <gtest/gtest.h>

#include <cmath>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "shell/DeepLinkQuery.h"
#include "shell/GameRequest.h"
#include "shell/PageOrigin.h"
#include "shell/SessionLogMask.h"
#include "storage/DataDirectoryLayout.h"
#include "text/Base64Text.h"
#include "text/JsStringLiteral.h"

namespace velmora::shell {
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
    const std::string body = text::JsStringLiteral::Escape(value);
    EXPECT_EQ(ReadLiteral(body), value) << body;
    EXPECT_EQ(text::JsStringLiteral::Quote(value), "'" + body + "'");
  }
}

TEST(JsStringLiteralTest, JsonAndOrdinaryTextStayAsTheyAre) {
  for (const char* text : {R"({"accessToken":"tok-123"})", "http://127.0.0.1:1/ludo/2/index.html",
                           "Game is not Available?"}) {
    EXPECT_EQ(text::JsStringLiteral::Escape(text), text);
  }
}

TEST(DeepLinkQueryTest, PairsAreDecodedInTheirOrder) {
  const auto query = DeepLinkQuery::Parse("velmora://pay/x?AddCash=T%2042&a+b=c+d&flag&=v&&e=#f=g");
  ASSERT_TRUE(query.has_value());
  const std::vector<DeepLinkQuery::Pair> expected = {
      {"AddCash", "T 42"}, {"a b", "c d"}, {"", "flag"}, {"", "v"}, {"e", ""}};
  EXPECT_EQ(query->Pairs(), expected);
  EXPECT_EQ(query->Value("AddCash"), "T 42");
  EXPECT_EQ(query->Value("addcash"), std::nullopt);
}

TEST(DeepLinkQueryTest, OnlyAbsoluteUrisAreLinks) {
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

TEST(PageOriginTest, OriginsAreComparedInOneForm) {
  const std::vector<std::pair<std::string, std::string>> table = {
      {"http://127.0.0.1:8080/build/index.html", "http://127.0.0.1:8080"},
      {"HTTP://LocalHost:8080", "http://localhost:8080"},
      {"http://example.com:80/", "http://example.com"},
      {"https://example.com:443/x", "https://example.com"},
      {"http://user:pw@evil.example:81/", "http://evil.example:81"},
      {"http://127.0.0.1:8080@evil.example/", "http://evil.example"},
      {"http://[::1]:9000/", "http://[::1]:9000"},
      {"about:blank", "null"},
      {"file:///etc/passwd", "null"},
      {"data:text/html,hi", "null"},
      {"", "null"},
      {"http://host:8o/", "null"},
  };
  for (const auto& [url, origin] : table) EXPECT_EQ(PageOrigin::Of(url), origin) << url;
  EXPECT_TRUE(PageOrigin::Same("http://127.0.0.1:5/a", "http://127.0.0.1:5"));
  EXPECT_FALSE(PageOrigin::Same("http://127.0.0.1:5", "http://127.0.0.1:6"));
  EXPECT_FALSE(PageOrigin::Same("about:blank", "about:blank"));
}

TEST(Base64TextTest, BareBase64OnlyIsDecoded) {
  EXPECT_EQ(text::Base64Text::Decode(""), "");
  EXPECT_EQ(text::Base64Text::Decode("TWFu"), "Man");
  EXPECT_EQ(text::Base64Text::Decode("TWE="), "Ma");
  EXPECT_EQ(text::Base64Text::Decode("TQ=="), "M");
  EXPECT_EQ(text::Base64Text::Decode("TW\r\nFu"), "Man");
  EXPECT_EQ(text::Base64Text::Decode("+/+/"), "\xFB\xFF\xBF");
  for (const char* bad :
       {"TWF", "T=Fu", "TQ=a", "TWFu====", "-_-_", "data:image/png;base64,TWFu"}) {
    EXPECT_FALSE(text::Base64Text::Decode(bad).has_value()) << bad;
  }
}

TEST(GameRequestTest, TheVersionTextHasAtMostSevenSignificantDigits) {
  const std::vector<std::pair<float, std::string>> table = {
      {2.0f, "2"},
      {2.5f, "2.5"},
      {1.1f, "1.1"},
      {10.0f, "10"},
      {0.25f, "0.25"},
      {1.2345678f, "1.234568"},
      {123456.7f, "123456.7"},
      {-1.0f, "-1"},
  };
  for (const auto& [version, text] : table) EXPECT_EQ(GameRequest::VersionText(version), text);
}

TEST(GameRequestTest, SafeSegmentsAreOneFolderName) {
  for (const char* name : {"ludo", "Ludo", "ludo-2", "a b", "..x", "x..", "日本"}) {
    EXPECT_TRUE(GameRequest::IsSafeSegment(name)) << name;
  }
  for (const std::string& name :
       {std::string(""), std::string("."), std::string(".."), std::string("a/b"),
        std::string("/abs"), std::string("a\\b"), std::string("a\0b", 3)}) {
    EXPECT_FALSE(GameRequest::IsSafeSegment(name)) << name;
  }
}

TEST(GameRequestTest, DecodesTheGameOrSaysWhyNot) {
  const auto ok = GameRequest::Decode(R"({"gameType":"ludo","version":2.0,"zipUrl":"http://x/z"})");
  ASSERT_TRUE(ok.game.has_value());
  EXPECT_EQ(ok.game->gameType, "ludo");
  EXPECT_EQ(ok.game->version, 2.0f);
  EXPECT_EQ(ok.error, "");
  EXPECT_EQ(GameRequest::Decode(R"({"gameType":"..","version":1})").error,
            GameRequest::kBadGameType);
  EXPECT_EQ(GameRequest::Decode(R"({"gameType":"ludo","version":"1"})").error,
            GameRequest::kBadVersion);
  EXPECT_EQ(GameRequest::Decode(R"({"gameType":"ludo","version":3.5e38})").error,
            GameRequest::kBadVersion);
  EXPECT_EQ(GameRequest::Decode("[]").error, GameRequest::kUnreadable);
}

TEST(GameRequestTest, TheShellsOwnNamesAreRefusedExactlyAndOnlyThem) {
  struct Row {
    std::string gameType;
    std::string error;  // "" when the game is taken
  };
  const std::string& own = GameRequest::kShellName;
  std::vector<Row> rows = {
      {".ludo.staging", own},
      {".x", own},
      {"..x", own},
      // Exact, case-sensitive names: near misses are ordinary games.
      {"Build", ""},
      {"builds", ""},
      {"logged_in_data.json", ""},
      {"LOGGED_IN_DATA", ""},
      {"build.zip ", ""},
      {"ludo.", ""},
      {"ludo", ""},
  };
  // Every fixed name of the data directory: refused exactly when the layout
  // says the game request refuses it (the names are pinned in DataDirectoryLayoutTest).
  for (const auto& entry : storage::DataDirectoryLayout::Entries()) {
    if (entry.kind == storage::DataDirectoryLayout::Kind::Pattern) continue;
    const bool refused = entry.refusedBy.Has(storage::DataDirectoryLayout::Reader::GameRequest);
    rows.push_back({std::string(entry.name), refused ? own : ""});
  }
  for (const auto& row : rows) {
    const auto request =
        GameRequest::Decode(nlohmann::json{{"gameType", row.gameType}, {"version", 1}}.dump());
    EXPECT_EQ(request.error, row.error) << row.gameType;
    EXPECT_EQ(request.game.has_value(), row.error.empty()) << row.gameType;
  }
}

TEST(GameRequestTest, PlayUrlSegmentsArePercentEncoded) {
  const std::vector<std::pair<std::string, std::string>> table = {
      {"ludo", "ludo"},
      {"Ludo-2_x.y~z", "Ludo-2_x.y~z"},
      {"2.5", "2.5"},
      {"sp ace", "sp%20ace"},
      {"%2e%2e", "%252e%252e"},
      {"it's?#&+", "it%27s%3F%23%26%2B"},
      {"日本", "%E6%97%A5%E6%9C%AC"},
      {"a\x7F", "a%7F"},
  };
  for (const auto& [segment, encoded] : table) {
    EXPECT_EQ(GameRequest::EncodeSegment(segment), encoded) << segment;
  }
}

TEST(SessionLogMaskTest, SecretsAreMaskedWhereverTheySit) {
  const std::string session =
      R"({"userName":"asha","secretKey":"s","jwtAccessToken":"j","authToken":{"accessToken":"t"}})";
  EXPECT_EQ(
      SessionLogMask::Mask(session),
      R"({"userName":"asha","secretKey":"***","jwtAccessToken":"***","authToken":{"accessToken":"***"}})");
  // The session as a string inside a page message's envelope.
  const std::string envelope =
      nlohmann::json{{"type", "UpdateObject"}, {"message", session}}.dump();
  const std::string masked = SessionLogMask::Mask(envelope);
  EXPECT_EQ(masked.find("\\\"t\\\""), std::string::npos) << masked;
  EXPECT_NE(masked.find("asha"), std::string::npos) << masked;
  EXPECT_NE(masked.find("***"), std::string::npos) << masked;
  // Empty values show that there is none.
  EXPECT_EQ(SessionLogMask::Mask(R"({"secretKey":""})"), R"({"secretKey":""})");
}

TEST(SessionLogMaskTest, TextThatIsNotJsonIsNotShown) {
  const std::string masked = SessionLogMask::Mask(R"(accessToken=abc "secretKey":"s")");
  EXPECT_EQ(masked.find("abc"), std::string::npos);
  EXPECT_EQ(SessionLogMask::Mask(std::string(100, '[') + std::string(100, ']')).find('['),
            std::string::npos);
}

}  // namespace
}  // namespace velmora::shell
