#include <gtest/gtest.h>

#include <cfloat>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "backend/Game.h"
#include "backend/Game_Root.h"
#include "backend/JsonFields.h"
#include "backend/RecordError.h"

namespace Velmora::Extra {
namespace {

using OnNull = JsonFields::OnNull;

// Runs `read` against the JSON object text and returns the RecordError it
// throws; fails the test when none is thrown.
template <class Read>
std::optional<RecordError> ErrorOf(Read read) {
  try {
    read();
  } catch (const RecordError& error) {
    return error;
  }
  ADD_FAILURE() << "no RecordError thrown";
  return std::nullopt;
}

TEST(JsonFieldsTest, TextThatIsNotJsonNamesTheRecord) {
  for (const char* text : {"", "   ", "{", "not json", "{}x", "{'a':1}", "{\"a\":1,}"}) {
    SCOPED_TRACE(text);
    auto error = ErrorOf([&] { JsonFields::ParseObject(text, "Sample"); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->Record(), "Sample");
    EXPECT_EQ(error->Member(), "");
    EXPECT_NE(std::string(error->what()).find("not a JSON text"), std::string::npos);
  }
}

TEST(JsonFieldsTest, ErrorTextsNeverQuoteTheInput) {
  for (const char* text : {R"({"jwtAccessToken":"eyJsecret)", R"({"secretKey":eyJsecret})",
                           R"({"n":1e99999,"secretKey":"eyJsecret"})"}) {
    SCOPED_TRACE(text);
    auto error = ErrorOf([&] { JsonFields::ParseObject(text, "LoginResponse"); });
    ASSERT_TRUE(error);
    EXPECT_EQ(std::string(error->what()).find("eyJ"), std::string::npos) << error->what();
  }
  auto error = ErrorOf([] { JsonFields::ParseObject("{\"a\":1,,}", "Sample"); });
  ASSERT_TRUE(error);
  EXPECT_EQ(std::string(error->what()), "Sample: not a JSON text: syntax error at byte 8");
}

TEST(JsonFieldsTest, JsonThatIsNotAnObjectIsAnError) {
  for (const char* text : {"[]", "null", "1", "\"{}\"", "true", "[{}]"}) {
    SCOPED_TRACE(text);
    auto error = ErrorOf([&] { JsonFields::ParseObject(text, "Sample"); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->Record(), "Sample");
    EXPECT_NE(error->Detail().find("expected a JSON object"), std::string::npos);
  }
}

TEST(JsonFieldsTest, MissingMemberLeavesTheFieldAsItWas) {
  const auto object = JsonFields::ParseObject(R"({"other":1})", "Sample");
  const JsonFields fields(object, "Sample");
  std::string text = "kept";
  std::int32_t number = 7;
  bool flag = true;
  float single = 2.5f;
  std::optional<std::string> reference = "x";
  fields.Read("text", text, OnNull::Fail);
  fields.Read("number", number, OnNull::Fail);
  fields.Read("flag", flag, OnNull::Fail);
  fields.Read("single", single, OnNull::Fail);
  fields.Read("reference", reference, OnNull::Fail);
  EXPECT_EQ(text, "kept");
  EXPECT_EQ(number, 7);
  EXPECT_TRUE(flag);
  EXPECT_EQ(single, 2.5f);
  EXPECT_EQ(reference, "x");
}

TEST(JsonFieldsTest, NullDoesWhatTheCallAsks) {
  const auto object = JsonFields::ParseObject(
      R"({"text":null,"number":null,"flag":null,"list":null,"record":null,"reference":null})",
      "Sample");
  const JsonFields fields(object, "Sample");

  std::string text = "kept";
  std::int32_t number = 7;
  bool flag = true;
  std::vector<Game> list(2);
  Game record;
  record.gameType = "ludo";
  std::optional<std::string> reference = "x";

  fields.Read("text", text, OnNull::KeepInitial);
  fields.Read("number", number, OnNull::KeepInitial);
  fields.Read("flag", flag, OnNull::KeepInitial);
  fields.ReadList("list", list, OnNull::KeepInitial);
  fields.ReadRecord("record", record, OnNull::KeepInitial);
  fields.Read("reference", reference, OnNull::KeepInitial);
  EXPECT_EQ(text, "kept");
  EXPECT_EQ(number, 7);
  EXPECT_TRUE(flag);
  EXPECT_EQ(list.size(), 2u);
  EXPECT_EQ(record.gameType, "ludo");
  EXPECT_EQ(reference, "x");

  fields.Read("text", text, OnNull::Empty);
  fields.Read("number", number, OnNull::Empty);
  fields.Read("flag", flag, OnNull::Empty);
  fields.ReadList("list", list, OnNull::Empty);
  fields.ReadRecord("record", record, OnNull::Empty);
  fields.Read("reference", reference, OnNull::Empty);
  EXPECT_EQ(text, "");
  EXPECT_EQ(number, 0);
  EXPECT_FALSE(flag);
  EXPECT_TRUE(list.empty());
  EXPECT_EQ(record.gameType, "");
  EXPECT_FALSE(reference.has_value());

  auto error = ErrorOf([&] { fields.Read("text", text, OnNull::Fail); });
  ASSERT_TRUE(error);
  EXPECT_EQ(error->Member(), "text");
  error = ErrorOf([&] { fields.ReadRecord("record", record, OnNull::Fail); });
  ASSERT_TRUE(error);
  EXPECT_EQ(error->Member(), "record");
}

TEST(JsonFieldsTest, WrongJsonTypeNamesRecordAndMember) {
  struct Case {
    const char* text;
    const char* member;
  };
  const Case cases[] = {
      {R"({"m":1})", "m"},
      {R"({"m":{}})", "m"},
      {R"({"m":[]})", "m"},
      {R"({"m":true})", "m"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto object = JsonFields::ParseObject(c.text, "Sample");
    const JsonFields fields(object, "Sample");
    std::string text;
    auto error = ErrorOf([&] { fields.Read(c.member, text, OnNull::Empty); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->Record(), "Sample");
    EXPECT_EQ(error->Member(), c.member);
    EXPECT_NE(error->Detail().find("expected a string"), std::string::npos);
  }
  for (const char* text : {R"({"m":"1"})", R"({"m":true})", R"({"m":[1]})"}) {
    SCOPED_TRACE(text);
    const auto object = JsonFields::ParseObject(text, "Sample");
    const JsonFields fields(object, "Sample");
    std::int64_t integer = 0;
    float single = 0;
    double real = 0;
    EXPECT_TRUE(ErrorOf([&] { fields.Read("m", integer, OnNull::Empty); }));
    EXPECT_TRUE(ErrorOf([&] { fields.Read("m", single, OnNull::Empty); }));
    EXPECT_TRUE(ErrorOf([&] { fields.Read("m", real, OnNull::Empty); }));
  }
  const auto numbers = JsonFields::ParseObject(R"({"m":0})", "Sample");
  bool flag = false;
  EXPECT_TRUE(ErrorOf([&] { JsonFields(numbers, "Sample").Read("m", flag, OnNull::Empty); }));
}

TEST(JsonFieldsTest, Int32TakesWholeNumbersInRangeOnly) {
  struct Case {
    const char* number;
    std::optional<std::int32_t> expected;  // nullopt: an error
  };
  const Case cases[] = {
      {"0", 0},
      {"-17", -17},
      {"2147483647", std::numeric_limits<std::int32_t>::max()},
      {"-2147483648", std::numeric_limits<std::int32_t>::min()},
      {"1e3", 1000},
      {"-2.0", -2},
      {"2147483648", std::nullopt},
      {"-2147483649", std::nullopt},
      {"18446744073709551615", std::nullopt},
      {"2147483648.0", std::nullopt},
      {"1.5", std::nullopt},
      {"-0.25", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.number);
    const auto object = JsonFields::ParseObject(std::string(R"({"code":)") + c.number + "}", "S");
    const JsonFields fields(object, "S");
    std::int32_t field = 99;
    if (c.expected) {
      fields.Read("code", field, OnNull::Empty);
      EXPECT_EQ(field, *c.expected);
    } else {
      auto error = ErrorOf([&] { fields.Read("code", field, OnNull::Empty); });
      ASSERT_TRUE(error);
      EXPECT_EQ(error->Member(), "code");
      EXPECT_EQ(field, 99);
    }
  }
}

TEST(JsonFieldsTest, Int64IsExactAtBothEnds) {
  struct Case {
    const char* number;
    std::optional<std::int64_t> expected;
  };
  const Case cases[] = {
      {"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
      {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
      {"9007199254740993", 9007199254740993LL},  // not a double
      {"1700000000123", 1700000000123LL},
      {"9223372036854775808", std::nullopt},
      {"-9223372036854775809", std::nullopt},  // parses as the double -2^63
      {"9007199254740992.0", 9007199254740992LL},
      {"9007199254740994.0", std::nullopt},  // a double, but no longer exact
      {"9.3e18", std::nullopt},
      {"-9.3e18", std::nullopt},
      {"1e300", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.number);
    const auto object = JsonFields::ParseObject(std::string(R"({"t":)") + c.number + "}", "S");
    const JsonFields fields(object, "S");
    std::int64_t field = 5;
    if (c.expected) {
      fields.Read("t", field, OnNull::Empty);
      EXPECT_EQ(field, *c.expected);
    } else {
      EXPECT_TRUE(ErrorOf([&] { fields.Read("t", field, OnNull::Empty); }));
    }
  }
}

TEST(JsonFieldsTest, FloatRangeEdges) {
  struct Case {
    const char* number;
    std::optional<float> expected;
  };
  const Case cases[] = {
      {"3.4028235e38", FLT_MAX},  // the shortest spelling of FLT_MAX lies above it
      {"-3.4028235e38", -FLT_MAX},
      {"3.40282356e38", FLT_MAX},  // just under the rounding bound
      {"3.5e38", std::nullopt},    // would be infinity
      {"-1e39", std::nullopt},
      {"1e300", std::nullopt},
      {"1e-46", 0.0f},            // underflows to zero, as any float parse does
      {"16777217", 16777216.0f},  // integers round to the nearest float
      {"18446744073709551615", 18446744073709551616.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.number);
    const auto object = JsonFields::ParseObject(std::string(R"({"v":)") + c.number + "}", "S");
    const JsonFields fields(object, "S");
    float field = 1.0f;
    if (c.expected) {
      fields.Read("v", field, OnNull::Empty);
      EXPECT_EQ(field, *c.expected);
    } else {
      auto error = ErrorOf([&] { fields.Read("v", field, OnNull::Empty); });
      ASSERT_TRUE(error);
      EXPECT_NE(error->Detail().find("single-precision"), std::string::npos);
    }
  }
}

TEST(JsonFieldsTest, NestedErrorsCarryThePath) {
  auto error = ErrorOf([] {
    Game_Root::FromJson(R"({"gameList":[{"gameType":"a"},{"gameType":"b","version":"1.5"}]})");
  });
  ASSERT_TRUE(error);
  EXPECT_EQ(error->Record(), "Game_Root");
  EXPECT_EQ(error->Member(), "gameList[1].version");
  EXPECT_EQ(std::string(error->what()),
            "Game_Root, member \"gameList[1].version\": expected a number, found string");

  error = ErrorOf([] { Game_Root::FromJson(R"({"gameList":[null]})"); });
  ASSERT_TRUE(error);
  EXPECT_EQ(error->Member(), "gameList[0]");
}

TEST(JsonFieldsTest, InvalidUtf8IsReplacedWhenWriting) {
  Game game;
  game.gameType =
      "a\xff"
      "b";
  EXPECT_EQ(game.ToJson(),
            "{\"gameType\":\"a\xEF\xBF\xBD"
            "b\",\"version\":0.0,\"zipUrl\":\"\"}");
}

}  // namespace
}  // namespace Velmora::Extra
