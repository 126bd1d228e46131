#include <gtest/gtest.h>

#include <cfloat>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "backend/Game.h"
#include "backend/GameList.h"
#include "backend/JsonFields.h"
#include "backend/RecordError.h"
#include "support/LogCapture.h"

namespace velmora::backend {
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
  // Reached only when read returned normally. The failure is recorded but does not end the test,
  // so callers check the result before they use it.
  ADD_FAILURE() << "no RecordError thrown";
  return std::nullopt;
}

TEST(JsonFieldsTest, TextThatIsNotJsonNamesTheRecord) {
  // Covers empty and blank text, an object cut short, text after the object, single quotes and a
  // trailing comma.
  for (const char* text : {"", "   ", "{", "not json", "{}x", "{'a':1}", "{\"a\":1,}"}) {
    SCOPED_TRACE(text);
    auto error = ErrorOf([&] { JsonFields::ParseObject(text, "Sample"); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->Record(), "Sample");
    EXPECT_EQ(error->Member(), "");
    EXPECT_NE(std::string(error->what()).find("not a JSON text"), std::string::npos);
  }
}

// The inputs fail in three ways: a string without its end, a value without quotes and a number too
// large to parse. In none of them may the secret beside the error turn up in the message.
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
  // Bytes are counted from 1: the first comma is byte 7 and the second, which breaks the syntax,
  // is byte 8.
  EXPECT_EQ(std::string(error->what()), "Sample: not a JSON text: syntax error at byte 8");
}

// These texts are valid JSON, so the error speaks of the kind of value and not of the syntax.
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
  // Fail is the strictest choice for null, and using it here shows that a missing member is not
  // treated as a null one.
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
  // All members are null, so the outcome depends on the OnNull argument alone.
  const auto object = JsonFields::ParseObject(
      R"({"text":null,"number":null,"flag":null,"list":null,"record":null,"reference":null})",
      "Sample");
  const JsonFields fields(object, "Sample");

  // None of these is the empty value of its type, so keeping and emptying cannot be confused.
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

  // The same variables still hold their starting values here, so each change below comes from
  // Empty.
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
  // An optional goes back to having no value, which differs from holding an empty text.
  EXPECT_FALSE(reference.has_value());

  auto error = ErrorOf([&] { fields.Read("text", text, OnNull::Fail); });
  ASSERT_TRUE(error);
  EXPECT_EQ(error->Member(), "text");
  // Records follow the same rule as plain members, and the error names the member that was null.
  error = ErrorOf([&] { fields.ReadRecord("record", record, OnNull::Fail); });
  ASSERT_TRUE(error);
  EXPECT_EQ(error->Member(), "record");
}

// The debug flag as the warnings see it, set per test and reset after.
bool debugFlag = false;

// Turns the debug query on or off for one scope. The query is a lambda without captures that reads
// the flag at namespace scope, and the destructor takes it out again so that later tests do not
// inherit it.
class DebugFlag {
 public:
  explicit DebugFlag(bool on) {
    debugFlag = on;
    JsonFields::SetDebugQuery([] { return debugFlag; });
  }
  ~DebugFlag() { JsonFields::SetDebugQuery(nullptr); }
};

// Puts one value of each JSON type through the reads that do not fit it. All must return without
// throwing and leave the field as it was. With debug off nothing is logged; with debug on each
// such read logs one line.
TEST(JsonFieldsTest, WrongJsonTypeKeepsTheFieldAndWarnsOnlyInDebug) {
  // Each field starts at a value no member below could give it.
  struct Fields {
    std::string text = "kept";
    std::optional<std::string> maybe = "kept";
    bool flag = true;
    std::int32_t small = -7;
    std::int64_t large = -7;
    float single = -7.5f;
    double real = -7.5;
    Game game = [] {
      Game g;
      g.gameType = "kept";
      return g;
    }();
    std::vector<Game> games = {Game{}};
  };
  struct Case {
    const char* text;
    const char* expected;  // as the warning names it
  };
  const Case cases[] = {
      {R"({"m":1})", "a string"},       {R"({"m":"t"})", "a boolean"},
      {R"({"m":true})", "a number"},    {R"({"m":[1]})", "an object"},
      {R"({"m":{"a":1}})", "an array"},
  };
  for (bool debug : {false, true}) {
    const DebugFlag flag(debug);
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.text) + (debug ? " debug" : ""));
      velmora::testing::LogCapture log;
      const auto object = JsonFields::ParseObject(c.text, "Sample");
      const JsonFields fields(object, "Sample");
      // One copy is read into and the other stays untouched for the comparison.
      Fields read;
      const Fields initial;
      const auto& m = object.at("m");
      // Only the reads whose type the value does not have.
      size_t mismatches = 0;
      if (!m.is_string()) {
        EXPECT_NO_THROW(fields.Read("m", read.text, OnNull::Empty));
        EXPECT_NO_THROW(fields.Read("m", read.maybe, OnNull::Empty));
        // Two reads, because a plain string and an optional one both want a JSON string.
        mismatches += 2;
      }
      if (!m.is_boolean()) {
        EXPECT_NO_THROW(fields.Read("m", read.flag, OnNull::Empty));
        ++mismatches;
      }
      if (!m.is_number()) {
        EXPECT_NO_THROW(fields.Read("m", read.small, OnNull::Empty));
        EXPECT_NO_THROW(fields.Read("m", read.large, OnNull::Empty));
        EXPECT_NO_THROW(fields.Read("m", read.single, OnNull::Empty));
        EXPECT_NO_THROW(fields.Read("m", read.real, OnNull::Empty));
        // Four reads, one for each number type.
        mismatches += 4;
      }
      if (!m.is_object()) {
        EXPECT_NO_THROW(fields.ReadRecord("m", read.game, OnNull::Empty));
        ++mismatches;
      }
      // Not a list, or a list whose item is not a record: one warning either way.
      EXPECT_NO_THROW(fields.ReadList("m", read.games, OnNull::Empty));
      ++mismatches;
      EXPECT_EQ(read.text, initial.text);
      EXPECT_EQ(read.maybe, initial.maybe);
      EXPECT_EQ(read.flag, initial.flag);
      EXPECT_EQ(read.small, initial.small);
      EXPECT_EQ(read.large, initial.large);
      EXPECT_EQ(read.single, initial.single);
      EXPECT_EQ(read.real, initial.real);
      EXPECT_EQ(read.game.gameType, "kept");
      if (m.is_array()) {
        EXPECT_TRUE(read.games.empty());  // [1]: the item that is not an object is skipped
      } else {
        // The list started with one game and keeps it, since the value was no list at all.
        EXPECT_EQ(read.games.size(), 1u);
      }
      const auto lines = log.Lines();
      if (!debug) {
        EXPECT_TRUE(lines.empty());
        // The checks below need log lines, and without debug there are none.
        continue;
      }
      EXPECT_EQ(lines.size(), mismatches);
      bool named = false;
      for (const auto& line : lines) {
        // The closing quote is left out of the prefix because a warning about a list item may
        // carry a longer path, such as m[0].
        EXPECT_TRUE(line.starts_with("Sample, member \"m")) << line;
        // The other reads name other expected types, so it is enough that one line has the pair of
        // this case.
        if (line.find(std::string("expected ") + c.expected + ", found " + m.type_name()) !=
            std::string::npos)
          named = true;
      }
      EXPECT_TRUE(named);
    }
  }
}

TEST(JsonFieldsTest, WarningsNameTheTypesNeverTheValue) {
  const DebugFlag flag(true);
  velmora::testing::LogCapture log;
  // The value is a number where a text is expected. The whole line is compared below, so the
  // digits cannot appear in it.
  const auto object = JsonFields::ParseObject(R"({"secretKey":98765})", "LoginResponse");
  std::string field;
  JsonFields(object, "LoginResponse").Read("secretKey", field, OnNull::Empty);
  ASSERT_EQ(log.Lines().size(), 1u);
  EXPECT_EQ(log.Lines()[0],
            "LoginResponse, member \"secretKey\": expected a string, found number; the field "
            "keeps its value");
}

// A number written with a point or an exponent is accepted when its value is whole: 1e3 gives 1000
// and -2.0 gives -2, but 1.5 is an error and is not rounded. One step beyond either end of the
// range, as with 2147483648, is an error too.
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
    // A start value that no case expects, so both a missed read and a write before an error are
    // noticed.
    std::int32_t field = 99;
    if (c.expected) {
      fields.Read("code", field, OnNull::Empty);
      EXPECT_EQ(field, *c.expected);
    } else {
      auto error = ErrorOf([&] { fields.Read("code", field, OnNull::Empty); });
      ASSERT_TRUE(error);
      EXPECT_EQ(error->Member(), "code");
      // A failed read must not leave a partial or cut-off number in the field.
      EXPECT_EQ(field, 99);
    }
  }
}

// A double holds every whole number only up to 2^53, which is 9007199254740992. Written as an
// integer, 2^53 + 1 is read exactly; written with a point, values are taken up to 2^53 and refused
// above it, because the digits may already have been rounded.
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
    // None of the cases gives 5, so a read that did nothing would fail the comparison.
    std::int64_t field = 5;
    if (c.expected) {
      fields.Read("t", field, OnNull::Empty);
      EXPECT_EQ(field, *c.expected);
    } else {
      EXPECT_TRUE(ErrorOf([&] { fields.Read("t", field, OnNull::Empty); }));
    }
  }
}

// The limit is where rounding would reach infinity, not FLT_MAX itself. FLT_MAX is about
// 3.40282347e38 and the bound about 3.40282357e38, so 3.40282356e38 still rounds down to FLT_MAX
// while 3.5e38 is an error. At the small end a value may round to zero without an error.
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
      // The text tells this error apart from other RecordErrors that the read could throw.
      EXPECT_NE(error->Detail().find("single-precision"), std::string::npos);
    }
  }
}

TEST(JsonFieldsTest, NestedErrorsCarryThePath) {
  auto error = ErrorOf([] {
    GameList::FromJson(R"({"gameList":[{"gameType":"a"},{"gameType":"b","version":1e39}]})");
  });
  ASSERT_TRUE(error);
  EXPECT_EQ(error->Record(), "Game_Root");
  EXPECT_EQ(error->Member(), "gameList[1].version");
  EXPECT_EQ(std::string(error->what()),
            "Game_Root, member \"gameList[1].version\": number out of the single-precision "
            "range: 1e+39");
}

TEST(JsonFieldsTest, InvalidUtf8IsReplacedWhenWriting) {
  Game game;
  // The literal is split because a hex escape takes all hex digits that follow, and b is one of
  // them.
  game.gameType =
      "a\xff"
      "b";
  // The byte 0xFF cannot occur in UTF-8. It is written as the three bytes EF BF BD, the
  // replacement character U+FFFD, and the letters around it stay; writing does not throw.
  EXPECT_EQ(game.ToJson(),
            "{\"gameType\":\"a\xEF\xBF\xBD"
            "b\",\"version\":0.0,\"zipUrl\":\"\"}");
}

}  // namespace
}  // namespace velmora::backend
