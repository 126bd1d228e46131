#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cstdint>
#include <limits>
#include <string>

#include "backend/Game.h"
#include "backend/GameList.h"
#include "backend/RecordError.h"

namespace velmora::backend {
namespace {

Game MakeGame(std::string type, float version, std::string url = "") {
  Game game;
  game.gameType = std::move(type);
  game.version = version;
  game.zipUrl = std::move(url);
  return game;
}

// The type is compared to the letter, so case and a trailing space count. The version is compared
// as the parsed float: 1.5, 1.50 and 15e-1 are one value. Different URLs do not make different
// packages.
TEST(GameTest, SamePackageComparesTypeExactlyAndVersionAsFloat) {
  struct Case {
    const char* left;
    const char* right;
    bool same;
  };
  const Case cases[] = {
      {R"({"gameType":"ludo","version":1.5})", R"({"gameType":"ludo","version":1.50})", true},
      {R"({"gameType":"ludo","version":1.5})", R"({"gameType":"ludo","version":15e-1})", true},
      {R"({"gameType":"Ludo","version":1.5})", R"({"gameType":"ludo","version":1.5})", false},
      {R"({"gameType":"ludo","version":1.5})", R"({"gameType":"ludo","version":1.6})", false},
      {R"({"gameType":"ludo","version":1.5,"zipUrl":"a"})",
       R"({"gameType":"ludo","version":1.5,"zipUrl":"b"})", true},
      {R"({"gameType":"ludo","version":2})", R"({"gameType":"ludo","version":2.0})", true},
      {R"({"gameType":"ludo "})", R"({"gameType":"ludo"})", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.left) + " vs " + c.right);
    const Game left = Game::FromJson(c.left);
    const Game right = Game::FromJson(c.right);
    EXPECT_EQ(left.SamePackage(right), c.same);
    // Asked the other way round too, since the answer must not depend on which game is asked.
    EXPECT_EQ(right.SamePackage(left), c.same);
  }
}

TEST(GameTest, SameRecordComparesEveryMemberAndTheVersionBitForBit) {
  struct Case {
    Game left;
    Game right;
    bool same;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const Case cases[] = {
      {{"ludo", 1.5f, "a"}, {"ludo", 1.5f, "a"}, true},
      {{"ludo", 1.5f, "a"}, {"ludo", 1.5f, "b"}, false},
      {{"ludo", 1.5f, ""}, {"Ludo", 1.5f, ""}, false},
      {{"ludo", 1.5f, ""}, {"ludo", 1.6f, ""}, false},
      {{"ludo", 0.0f, ""}, {"ludo", -0.0f, ""}, false},
      {{"ludo", nan, ""}, {"ludo", nan, ""}, true},
      {{"", 0.0f, ""}, {"", 0.0f, ""}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.left.gameType + " " + std::to_string(c.left.version) + " " + c.left.zipUrl +
                 " vs " + c.right.gameType + " " + std::to_string(c.right.version) + " " +
                 c.right.zipUrl);
    EXPECT_EQ(c.left.SameRecord(c.right), c.same);
    EXPECT_EQ(c.right.SameRecord(c.left), c.same);
  }
}

// The written form has just enough digits to give the same float again, such as 0.1 and not
// 0.100000001. Whole numbers keep a ".0". The cases include both zeros, the largest floats, the
// smallest normal one and a subnormal one.
TEST(GameTest, VersionIsWrittenShortestAndReadsBackToTheSameFloat) {
  struct Case {
    float value;
    const char* written;
  };
  const Case cases[] = {
      {0.0f, "0.0"},
      {-0.0f, "-0.0"},
      {0.1f, "0.1"},
      {1.1f, "1.1"},
      {1.5f, "1.5"},
      {2.5f, "2.5"},
      {2.0f, "2.0"},
      {10.25f, "10.25"},
      {16777216.0f, "16777216.0"},
      {3.4028235e38f, "3.4028235e+38"},
      {-3.4028235e38f, "-3.4028235e+38"},
      {FLT_MIN, "1.1754944e-38"},
      {1e-45f, "1e-45"},
      {123456.79f, "123456.79"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.written);
    const Game game = MakeGame("g", c.value);
    const std::string text = game.ToJson();
    EXPECT_EQ(text, std::string(R"({"gameType":"g","version":)") + c.written + R"(,"zipUrl":""})");
    const Game back = Game::FromJson(text);
    // The bits are compared because == takes 0.0 and -0.0 as equal and would miss a lost sign.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(back.version), std::bit_cast<std::uint32_t>(c.value));
  }
}

TEST(GameTest, AVersionThatIsNotANumberReadsAsZeroBesideTheOtherMembers) {
  // The bad version sits between two good members, to show that reading goes on after it.
  for (const char* version : {R"("1.5")", "true", "[1]", R"({"major":1})"}) {
    SCOPED_TRACE(version);
    const Game game = Game::FromJson(std::string(R"({"gameType":"ludo","version":)") + version +
                                     R"(,"zipUrl":"http://h/l.zip"})");
    EXPECT_EQ(game.version, 0.0f);
    EXPECT_EQ(game.gameType, "ludo");
    EXPECT_EQ(game.zipUrl, "http://h/l.zip");
  }
}

TEST(GameListTest, EmptyObjectGivesAnEmptyList) {
  EXPECT_TRUE(GameList::FromJson("{}").gameList.empty());
  EXPECT_TRUE(GameList::FromJson(R"({"gameList":null})").gameList.empty());
  EXPECT_EQ(GameList{}.ToJson(), R"({"gameList":[]})");
}

TEST(GameListTest, ListKeepsItsOrderAndMemberOrder) {
  GameList root;
  root.gameList = {MakeGame("ludo", 1.5f, "http://h/ludo.zip"), MakeGame("Ludo", 1.5f),
                   MakeGame("carrom", 2.0f, "http://h/c.zip")};
  const std::string text = root.ToJson();
  EXPECT_EQ(text, R"({"gameList":[{"gameType":"ludo","version":1.5,"zipUrl":"http://h/ludo.zip"},)"
                  R"({"gameType":"Ludo","version":1.5,"zipUrl":""},)"
                  R"({"gameType":"carrom","version":2.0,"zipUrl":"http://h/c.zip"}]})");
  const GameList back = GameList::FromJson(text);
  ASSERT_EQ(back.gameList.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_TRUE(back.gameList[i].SamePackage(root.gameList[i]));
    EXPECT_EQ(back.gameList[i].zipUrl, root.gameList[i].zipUrl);
  }
}

TEST(GameListTest, ListOfTheWrongShapeKeepsWhatIsAGame) {
  struct Case {
    const char* text;
    std::vector<std::string> types;  // of the games read
  };
  const Case cases[] = {
      {R"({"gameList":{}})", {}},
      {R"({"gameList":"[]"})", {}},
      {R"({"gameList":[1,null,"ludo"]})", {}},
      {R"({"gameList":[{"gameType":"a"},7,{"gameType":"b"}]})", {"a", "b"}},
      {R"({"gameList":[{},{"gameType":["x"]}]})", {"", ""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<std::string> types;
    for (const Game& game : GameList::FromJson(c.text).gameList) types.push_back(game.gameType);
    EXPECT_EQ(types, c.types);
  }
  // A number of the right type that no float holds still fails the record.
  try {
    GameList::FromJson(R"({"gameList":[{"version":1e39}]})");
    ADD_FAILURE() << "parsed";
  } catch (const RecordError& error) {
    EXPECT_EQ(error.Record(), "Game_Root");
    EXPECT_EQ(error.Member(), "gameList[0].version");
  }
}

}  // namespace
}  // namespace velmora::backend
