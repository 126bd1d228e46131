/*
 * Holds a quick JSON reader of limited depth against the full nlohmann parser: whatever the quick
 * one takes must agree with the full tree, and the rest it must decline. One table of cases drives
 * the tree reader and the two readers of named members. The table's flag says whether the tree
 * reader takes a text. The record tests append rows of their own and check the flag just for
 * those, but they check agreement for every text taken.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "text/ShallowJson.h"

namespace velmora::text {
namespace {

using json = nlohmann::json;

// Equal trees of equal kinds all the way down: nlohmann's == holds 1 (signed)
// and 1 (unsigned) equal, which the shell's readers do not (JsonFields).
::testing::AssertionResult SameTree(const json& a, const json& b, const std::string& at = "$") {
  // Kinds are compared before values, so an integer 1 and a float 1.0 differ here although ==
  // holds them equal. The enum value is printed as well because signed, unsigned and float all
  // share the type name "number".
  if (a.type() != b.type()) {
    return ::testing::AssertionFailure()
           << at << ": " << a.type_name() << " (" << static_cast<int>(a.type()) << ") against "
           << b.type_name() << " (" << static_cast<int>(b.type()) << ")";
  }
  if (a.is_object()) {
    if (a.size() != b.size()) return ::testing::AssertionFailure() << at << ": member counts";
    // With equal member counts and unique keys, finding each key of a in b is enough: b can then
    // hold no extra one.
    for (auto it = a.begin(); it != a.end(); ++it) {
      const auto other = b.find(it.key());
      if (other == b.end()) return ::testing::AssertionFailure() << at << ": no " << it.key();
      // The path grows as the walk descends, so a failure names its place, such as
      // $.params.args[1].
      if (auto same = SameTree(it.value(), *other, at + "." + it.key()); !same) return same;
    }
    return ::testing::AssertionSuccess();
  }
  if (a.is_array()) {
    if (a.size() != b.size()) return ::testing::AssertionFailure() << at << ": lengths";
    for (size_t i = 0; i < a.size(); ++i) {
      if (auto same = SameTree(a[i], b[i], at + "[" + std::to_string(i) + "]"); !same) return same;
    }
    return ::testing::AssertionSuccess();
  }
  // == holds 0.0 and -0.0 equal, so the sign is compared apart. Both values are floats here
  // because their kinds matched above.
  if (a.is_number_float() && std::signbit(a.get<double>()) != std::signbit(b.get<double>())) {
    return ::testing::AssertionFailure() << at << ": signs of zero";
  }
  // Objects and arrays have returned by now, so this compares plain values, and dumping them keeps
  // the message short unless a string is long.
  if (a != b)
    return ::testing::AssertionFailure() << at << ": " << a.dump() << " against " << b.dump();
  return ::testing::AssertionSuccess();
}

// Turns the full parser's exception into an empty optional, so a refusal looks the same for both
// parsers. json::exception is the base of syntax errors and also of the out-of-range error thrown
// for a number such as 1e400.
std::optional<json> Usual(const std::string& text) {
  try {
    return json::parse(text);
  } catch (const json::exception&) {
    return std::nullopt;
  }
}

// A text with the decision expected for it. A false flag does not mean bad JSON: a repeated key or
// a fourth level of nesting is fine for the usual parser and is still declined by the quick one.
struct Case {
  const char* what;
  std::string text;
  bool taken;  // read by the quick path; otherwise left to the usual parser
};

// A NUL inside a plain literal would end the text when it becomes a std::string. The cases
// therefore write @, which is replaced here once the string has its full length, so no such case
// can hold a real @.
std::string WithNul(std::string text) {
  for (char& c : text) {
    if (c == '@') c = '\0';
  }
  return text;
}

// The decision table shared by the tests below. Braces and brackets count alike towards the depth:
// {"a":{"b":{"c":1}}} has three levels, root included, and is taken, while a fourth level is
// declined. An integer must fit 64 bits, signed or unsigned, so 18446744073709551615 is taken and
// the next one is not. A number with a fraction or an exponent may be larger, up to the end of the
// double range, but one too small for a double, such as 1e-400, is declined.
std::vector<Case> Cases() {
  return {
      {"an answer with an empty result", R"({"id":7,"result":{}})", true},
      {"an answer with a flat result", R"({"id":12,"result":{"sessionId":"9A1F","ok":true}})",
       true},
      {"an answer of a page's session",
       R"({"id":3,"result":{"frameId":"F1","loaderId":"L2"},"sessionId":"S-1"})", true},
      {"an error answer",
       R"({"id":4,"error":{"code":-32601,"message":"'Page.nope' wasn't found"}})", true},
      {"an error answer without a message", R"({"id":5,"error":{"code":-32000}})", true},
      {"the binding's event on a page",
       R"({"method":"Runtime.bindingCalled","params":{"name":"velmoraPostMessage","payload":"{\"type\":\"CheckAvailability\",\"message\":\"{\\\"gameType\\\":\\\"ludo\\\",\\\"version\\\":2.5}\"}","executionContextId":3},"sessionId":"5F0C2D9A"})",
       true},
      {"escapes and characters beyond ASCII in a payload",
       R"({"method":"Runtime.bindingCalled","params":{"name":"b","payload":"tab\t quote\" slash\/ back\\ \u00e9 \ud83c\udfb2 Ωμέγα \u2028","executionContextId":1}})",
       true},
      {"a NUL written as an escape", R"({"method":"m","params":{"payload":"a\u0000b"}})", true},
      {"a lifecycle event with a fraction",
       R"({"method":"Page.lifecycleEvent","params":{"frameId":"F","loaderId":"L","name":"load","timestamp":1234.5678901}})",
       true},
      {"numbers of every kind",
       R"({"id":18446744073709551615,"params":{"a":-9223372036854775808,"b":0,"c":-0,"d":-0.0,"e":1e2,"f":2.5E-3,"g":9007199254740993,"h":0.1}})",
       true},
      {"a negative id", R"({"id":-1,"result":{}})", true},
      {"fractions at the ends of the 64-bit range",
       R"({"a":-9223372036854775800.0,"b":18446744073709551615.5,"c":9223372036854775807.0})",
       true},
      {"fractions at the ends of the double range",
       R"({"a":1.7976931348623157e308,"b":4.9e-324,"d":123456789012345678901234567890.5})", true},
      {"fractions of many digits",
       R"({"a":-0.00054444444444444444400,"b":0.1000000000000000055511151231257827,"c":2.2250738585072011e-308})",
       true},
      {"a fraction below the double range", R"({"x":1e-400})", false},
      {"the ends of the 64-bit integers",
       R"({"a":9223372036854775807,"b":9223372036854775808,"c":-9223372036854775808})", true},
      {"an integer below the 64-bit range", R"({"a":-9223372036854775809})", false},
      {"nulls, booleans and an empty key", R"({"":null,"t":true,"f":false,"params":{"x":null}})",
       true},
      {"arrays within the depth",
       R"({"method":"Runtime.consoleAPICalled","params":{"args":[1,"two",null]}})", true},
      {"whitespace around everything", " \n\t{ \"id\" : 1 ,\r\n \"result\" : { } } \n ", true},
      {"keys with escapes", R"({"na\u006de":"x","\"q\"":1})", true},
      {"objects as deep as allowed", R"({"a":{"b":{"c":1}}})", true},
      {"objects deeper than allowed",
       R"({"method":"Network.requestWillBeSent","params":{"request":{"headers":{"Accept":"*/*"}}}})",
       false},
      {"arrays deeper than allowed", R"({"a":[[["x"]]]})", false},
      {"a number beyond 64 bits", R"({"id":18446744073709551616})", false},
      {"a number beyond the double range", R"({"x":1e400})", false},
      {"a repeated key", R"({"id":1,"id":2})", false},
      {"a top-level array", R"([{"id":1}])", false},
      {"a top-level string", R"("id")", false},
      {"an empty text", "", false},
      {"a missing closing brace", R"({"id":1,"result":{})", false},
      {"text after the object", R"({"id":1} {"id":2})", false},
      {"a second brace after the object", R"({"id":1}})", false},
      {"a trailing comma", R"({"id":1,})", false},
      {"a single-quoted string", R"({'id':1})", false},
      {"a lone leading surrogate", R"({"p":"\ud800"})", false},
      {"a lone trailing surrogate", R"({"p":"\udc00x"})", false},
      {"an unescaped control character", "{\"p\":\"a\x01b\"}", false},
      {"a raw NUL inside a string", WithNul(R"({"p":"a@b"})"), false},
      {"a raw NUL after the object", WithNul(R"({"p":"ab"}@)"), false},
      {"bytes that are not UTF-8", "{\"p\":\"\xff\xfe\"}", false},
      {"a byte order mark", "\xef\xbb\xbf{\"id\":1}", false},
      {"a leading zero", R"({"id":01})", false},
      {"a bare word", R"({"id":nul})", false},
      {"a comment", R"({"id":1 /* x */})", false},
  };
}

TEST(ShallowJsonTest, WhatTheQuickPathTakesIsTheTreeTheUsualParserGives) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.what);
    const std::optional<json> quick = ShallowJson::Parse(c.text);
    const std::optional<json> usual = Usual(c.text);
    // Checked apart from the tree, so that a text declined without need fails too; otherwise a
    // reader that declined everything would pass.
    EXPECT_EQ(quick.has_value(), c.taken);
    // Whatever the quick path takes, the usual parser reads to the same tree.
    if (quick) {
      // ASSERT leaves the test here, because reading an empty optional in the next step would be
      // undefined.
      ASSERT_TRUE(usual.has_value());
      EXPECT_TRUE(SameTree(*quick, *usual));
    }
  }
}

// What the full parser's tree says of the named text members: "" where
// missing or null, nullopt where one is of another kind.
std::optional<std::vector<std::string>> TextsOf(const json& tree,
                                                const std::vector<std::string_view>& names) {
  // The values follow the order of the names, which lets the caller compare the two vectors
  // directly.
  std::vector<std::string> values;
  for (std::string_view name : names) {
    const auto found = tree.find(name);
    if (found == tree.end() || found->is_null()) {
      // In this form a missing member, a null and a written empty string all look alike; the kinds
      // of ReadMembers keep them apart.
      values.emplace_back();
    } else if (found->is_string()) {
      values.push_back(found->get<std::string>());
    } else {
      // One member of the wrong kind voids the whole answer, including the values already
      // collected.
      return std::nullopt;
    }
  }
  return values;
}

// Reads four named members without asking for a tree and compares them with TextsOf on the full
// one. Unlike in Parse, a key that repeats does no harm when it is not among the names. Members
// outside the names still have to be well formed and within the depth, or the whole text is
// declined.
TEST(ShallowJsonTest, TheTextsOfARecordAreThoseOfTheFullParsersTree) {
  const std::vector<std::string_view> names = {"type", "message", "title", "subject"};
  std::vector<Case> cases = Cases();
  const std::vector<Case> envelopes = {
      {"an envelope", R"({"type":"CheckAvailability","message":"{\"gameType\":\"ludo\"}"})", true},
      {"every member, one null", R"({"type":"Share","message":"m","title":null,"subject":"s"})",
       true},
      {"no member named", R"({"other":[1,{"a":2}]})", true},
      {"escapes in the texts", R"({"type":"a\u0000b","message":"\ud83c\udfb2 \"q\" \\"})", true},
      {"another key repeated", R"({"type":"T","x":1,"x":2})", true},
      {"a named member repeated", R"({"type":"A","type":"B"})", false},
      {"a named member of another kind", R"({"type":"T","message":5})", false},
      {"a named member that is an object", R"({"type":{"a":1}})", false},
      {"another member too deep", R"({"type":"T","x":{"a":{"b":{"c":1}}}})", false},
      {"another member malformed", R"({"type":"T","x":01})", false},
  };
  // The envelope rows say whether they are taken; of every row, what is taken
  // must match the full parser's tree.
  const size_t firstEnvelope = cases.size();
  cases.insert(cases.end(), envelopes.begin(), envelopes.end());
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.what);
    // Filled beforehand, so a slot that the reader did not write for a missing or null member
    // shows up as "left over" instead of passing for empty.
    std::vector<std::string> values(names.size(), "left over");
    const bool taken = ShallowJson::ReadTexts(c.text, names, values);
    const std::optional<json> usual = Usual(c.text);
    // In the shared rows the flag speaks of Parse. {"id":1,"id":2} is declined there, yet a reader
    // that was not asked for id can take it.
    if (i >= firstEnvelope) {
      EXPECT_EQ(taken, c.taken);
    }
    // A declined row ends here, so what it leaves in values is not compared.
    if (!taken) continue;
    ASSERT_TRUE(usual.has_value());
    // TextsOf looks members up by name, so a taken text must have an object at its root.
    ASSERT_TRUE(usual->is_object());
    const auto expected = TextsOf(*usual, names);
    ASSERT_TRUE(expected.has_value());
    EXPECT_EQ(values, *expected);
  }
}

// Each named member as the full parser's tree holds it: its kind, its text,
// its number as get<double>() gives it. Every case of the table, and a few of
// numbers and other kinds.
TEST(ShallowJsonTest, TheMembersOfARecordAreThoseOfTheFullParsersTree) {
  using Kind = ShallowJson::Member::Kind;
  // None of these is a root key in the shared rows, so those rows exercise the Missing kind and
  // the records below supply the others.
  const std::vector<std::string_view> names = {"gameType", "version", "sha256"};
  std::vector<Case> cases = Cases();
  const std::vector<Case> records = {
      {"texts and a number", R"({"gameType":"ludo","version":1.5,"sha256":null})", true},
      {"numbers of each kind",
       R"({"gameType":-0,"version":18446744073709551615,"sha256":-9223372036854775808})", true},
      {"a long fraction", R"({"version":-0.000544444444444444444})", true},
      {"other kinds", R"({"gameType":true,"version":[1],"sha256":{"a":null}})", true},
      {"a number beyond 64 bits", R"({"version":18446744073709551616})", false},
      {"a named member repeated", R"({"version":1,"version":2})", false},
  };
  const size_t firstRecord = cases.size();
  cases.insert(cases.end(), records.begin(), records.end());
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.what);
    // Slot and name share an index, so the vector gets one member for each name before the call.
    std::vector<ShallowJson::Member> members(names.size());
    const bool taken = ShallowJson::ReadMembers(c.text, names, members);
    if (i >= firstRecord) {
      EXPECT_EQ(taken, c.taken);
    }
    if (!taken) continue;
    const std::optional<json> usual = Usual(c.text);
    ASSERT_TRUE(usual.has_value() && usual->is_object());
    // The branches run from missing to number, which leaves booleans, arrays and objects for the
    // last one. For those just the kind is compared, not the content.
    for (size_t at = 0; at < names.size(); ++at) {
      const auto found = usual->find(std::string(names[at]));
      const ShallowJson::Member& member = members[at];
      if (found == usual->end()) {
        EXPECT_EQ(member.kind, Kind::Missing) << names[at];
      } else if (found->is_null()) {
        EXPECT_EQ(member.kind, Kind::Null) << names[at];
      } else if (found->is_string()) {
        EXPECT_EQ(member.kind, Kind::Text) << names[at];
        EXPECT_EQ(member.text, found->get<std::string>());
      } else if (found->is_number()) {
        EXPECT_EQ(member.kind, Kind::Number) << names[at];
        // Exact equality is wanted, since both readers have to round the same digits to the same
        // double. 18446744073709551615, for example, has no exact double and becomes
        // 18446744073709551616 on both sides.
        EXPECT_EQ(member.number, found->get<double>()) << names[at];
      } else {
        EXPECT_EQ(member.kind, Kind::Other) << names[at];
      }
    }
  }
}

TEST(ShallowJsonTest, TextsLeftToTheUsualParserIncludeEveryMalformedOne) {
  // Each malformed case must stay with the usual parser, which then refuses it.
  for (const char* text : {"{", "}", "{\"a\"}", "{\"a\":}", "{\"a\":1", "{\"a\" 1}", "{,}",
                           "{\"a\":tru}", "{\"a\":-}", "{\"a\":1.}", "{\"a\":.5}", "{\"a\":\"x}",
                           "{\"a\":\"\\x\"}", "{\"a\":\"\\u12\"}", "{\"a\":[1,]}", "{\"a\":[1}"}) {
    SCOPED_TRACE(text);
    // The first check shows that the quick reader did not take the text, the second that the text
    // really is malformed. Declining a good text costs a second parse, whereas taking a bad one
    // would hide an error the usual parser reports.
    EXPECT_FALSE(ShallowJson::Parse(text).has_value());
    EXPECT_FALSE(Usual(text).has_value());
  }
}

TEST(ShallowJsonTest, ALongMessageReadsWholeAndTheScannerIsReusedAfterIt) {
  // One value far longer than those in the table, so a limit on length or a cut in the middle
  // would show in the size compared below.
  const std::string big(300'000, 'A');
  const std::string text = R"({"id":9,"result":{"data":")" + big + R"("}})";
  const auto first = ShallowJson::Parse(text);
  ASSERT_TRUE(first.has_value());
  // The optional is const, so [] is the lookup that requires the key to exist. get_ref then reads
  // the stored string in place, without copying 300,000 characters.
  EXPECT_EQ((*first)["result"]["data"].get_ref<const std::string&>().size(), big.size());
  // A short one after the long one sees none of the long one's bytes.
  const auto second = ShallowJson::Parse(R"({"id":1,"result":{}})");
  ASSERT_TRUE(second.has_value());
  EXPECT_TRUE(SameTree(*second, json::parse(R"({"id":1,"result":{}})")));
  // This is the text just read with its last brace removed: a success before it must not help a
  // broken text through.
  EXPECT_FALSE(ShallowJson::Parse(R"({"id":1,"result":{})").has_value());
}

}  // namespace
}  // namespace velmora::text
