#include <gtest/gtest.h>

#include <cmath>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "shell/GameRequest.h"

namespace velmora::shell {
namespace {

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

// Requests of texts and a number are read without a tree; any other shape
// the usual way. Both give the same request.
TEST(GameRequestTest, EveryShapeOfRequestIsReadAsTheWholeRecordReadsIt) {
  struct Row {
    std::string payload;
    std::string error;
    std::string gameType, zipUrl, sha256;
    float version = 0;
  };
  const std::string bad = GameRequest::kBadGameType;
  const std::vector<Row> rows = {
      {R"({"gameType":"ludo","version":2,"zipUrl":"http://x/z","sha256":"ab"})", "", "ludo",
       "http://x/z", "ab", 2.0f},
      {R"({"gameType":"lu\u0064o","version":-0.0,"sha256":null})", "", "ludo", "", "", -0.0f},
      {R"({"gameType":"ludo","version":1,"zipUrl":5})", "", "ludo", "", "", 1.0f},
      {R"({"gameType":"ludo","version":1,"sha256":7})", "", "ludo", "", "not text: 7", 1.0f},
      {R"({"gameType":"ludo","version":1,"gameType":"carrom"})", "", "carrom", "", "", 1.0f},
      {R"({"gameType":"ludo","version":18446744073709551616})", "", "ludo", "", "", 1.8446744e19f},
      {R"({"gameType":"ludo","version":1.5,"extra":{"a":[1,{"b":[2]}]}})", "", "ludo", "", "",
       1.5f},
      {R"({"gameType":null,"version":1})", bad, "", "", "", 0},
      {R"({"gameType":true,"version":1})", bad, "", "", "", 0},
      {R"({"gameType":["ludo"],"version":"x"})", GameRequest::kBadVersion, "", "", "", 0},
      {R"({"gameType":"ludo","version":null})", GameRequest::kBadVersion, "", "", "", 0},
      {R"({"gameType":"ludo"})", GameRequest::kBadVersion, "", "", "", 0},
      {R"({"gameType":"ludo","version":1} x)", GameRequest::kUnreadable, "", "", "", 0},
      {R"("ludo")", GameRequest::kUnreadable, "", "", "", 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.payload);
    const auto request = GameRequest::Decode(row.payload);
    EXPECT_EQ(request.error, row.error);
    ASSERT_EQ(request.game.has_value(), row.error.empty());
    if (!request.game) continue;
    EXPECT_EQ(request.game->gameType, row.gameType);
    EXPECT_EQ(request.game->version, row.version);
    EXPECT_EQ(std::signbit(request.game->version), std::signbit(row.version));
    EXPECT_EQ(request.game->zipUrl, row.zipUrl);
    EXPECT_EQ(request.sha256, row.sha256);
  }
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

// Asked again and again, more names than are remembered, in changing order:
// every answer stays the name's own.
TEST(GameRequestTest, RepeatedQuestionsAboutShellNamesKeepEachNamesAnswer) {
  const std::vector<std::pair<std::string, bool>> names = {
      {"build", true},
      {"Build", false},
      {"shell.lock", true},
      {"ludo", false},
      {".x", true},
      {"carrom", false},
      {"server.port", true},
      {"chess", false},
      {".ludo.staging", true},
      {"builds", false},
      {"GameAndVersion.json", true},
      {"ludo.", false},
      {std::string(80, 'a'), false},
  };
  for (int pass = 0; pass < 4; ++pass) {
    for (size_t i = 0; i < names.size(); ++i) {
      // Forward, backward, then every other name, then all again.
      const size_t at = pass == 1 ? names.size() - 1 - i : pass == 2 ? (i * 2) % names.size() : i;
      EXPECT_EQ(GameRequest::IsShellName(names[at].first), names[at].second)
          << "pass " << pass << ": " << names[at].first;
    }
  }
}

TEST(GameRequestTest, AGameTypeLongerThanAFolderNameMayBeIsRefused) {
  const auto repeated = [](const std::string& piece, int times) {
    std::string name;
    for (int i = 0; i < times; ++i) name += piece;
    return name;
  };
  const struct Row {
    std::string gameType;
    std::string error;  // "" when the game is taken
  } rows[] = {
      {repeated("g", 255), ""},
      {repeated("g", 256), GameRequest::kLongGameType},
      {repeated("日", 85), ""},  // 255 bytes: the limit counts bytes, not characters
      {repeated("日", 86), GameRequest::kLongGameType},
  };
  for (const Row& row : rows) {
    const auto request =
        GameRequest::Decode(nlohmann::json{{"gameType", row.gameType}, {"version", 1}}.dump());
    EXPECT_EQ(request.error, row.error) << row.gameType.size();
    EXPECT_EQ(request.game.has_value(), row.error.empty()) << row.gameType.size();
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

}  // namespace
}  // namespace velmora::shell
