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

namespace velmora::shell {
namespace {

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
  const std::vector<Row> rows = {
      {"build", own},
      {"build.zip", own},
      {"LOGGED_IN_DATA.json", own},
      {"GameAndVersion.json", own},
      {"HTML_VERSION.json", own},
      {"ApkDownload.apk", own},
      {"browser-profile", own},
      {"shell.lock", own},
      {"control.sock", own},
      {"server.port", own},
      {"demo-backend", own},
      {"demo-config.js", own},
      {".bundle-update", own},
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
