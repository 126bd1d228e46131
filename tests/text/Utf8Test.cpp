/*
 * Pins the UTF-8 helpers at the edges of the encoding: measuring a sequence, validating a text,
 * repairing a broken one, appending a code point and converting from UTF-16. The checks lean on
 * one another, as each repaired text has to pass the validation too. In repair and conversion,
 * broken input turns into U+FFFD instead of an error.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "text/Utf8.h"

namespace velmora::text {
namespace {

// A std::string and not a bare literal, because the tables join it with + to count replacements.
const std::string R = "\xEF\xBF\xBD";  // U+FFFD

TEST(Utf8Test, ASequenceIsWellFormedOnlyInItsShortestFormAndInRange) {
  struct Case {
    std::string text;
    std::size_t length;  // of the sequence at the start; 0 for none
  };
  const Case kCases[] = {
      {"A", 1},
      {std::string(1, '\0'), 1},
      {"\x7F", 1},
      {"\xC2\x80", 2},
      {"\xC3\xA9", 2},
      {"\xDF\xBF", 2},
      {"\xE0\xA0\x80", 3},  // U+0800, the smallest three-byte value
      {"\xE2\x82\xAC", 3},
      {"\xED\x9F\xBF", 3},  // U+D7FF, just below the surrogates
      {"\xEE\x80\x80", 3},  // U+E000, just above them
      {"\xF0\x90\x80\x80", 4},
      {"\xF4\x8F\xBF\xBF", 4},  // U+10FFFF
      // None: continuation bytes, overlong forms, surrogates, beyond U+10FFFF,
      // leads that never occur, cut-off sequences.
      {"\x80", 0},
      {"\xBF", 0},
      {"\xC0\xAF", 0},
      {"\xC1\xBF", 0},
      {"\xE0\x9F\xBF", 0},
      {"\xED\xA0\x80", 0},
      {"\xED\xBF\xBF", 0},
      {"\xF0\x8F\xBF\xBF", 0},
      {"\xF4\x90\x80\x80", 0},
      {"\xF5\x80\x80\x80", 0},
      {"\xFF", 0},
      {"\xC3", 0},
      {"\xC3(", 0},
      {"\xE2\x82", 0},
      {"\xF0\x9F\x98", 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(::testing::PrintToString(c.text));
    EXPECT_EQ(Utf8::SequenceLength(c.text, 0), c.length);
    // A row holds nothing beyond its one sequence, so it is valid exactly when the length covers
    // it. C3 followed by ( has length 0 against a size of 2 and is therefore invalid.
    EXPECT_EQ(Utf8::IsValid(c.text), c.length == c.text.size());
  }
  // A sequence is looked at where it starts, not from the text's beginning.
  EXPECT_EQ(Utf8::SequenceLength("ab\xE2\x82\xAC", 2), 3u);
  // Index 1 is the second byte of the euro sign, a continuation byte, which cannot start a
  // sequence.
  EXPECT_EQ(Utf8::SequenceLength("\xE2\x82\xAC", 1), 0u);
  EXPECT_TRUE(Utf8::IsValid(""));
  EXPECT_TRUE(Utf8::IsValid("caf\xC3\xA9 \xF0\x9F\x8E\xB2 \xE6\xBC\xA2"));
  EXPECT_FALSE(Utf8::IsValid("caf\xC3\xA9 \xF0\x9F\x8E"));
}

TEST(Utf8Test, RepairReplacesEachMaximalIllFormedSubpartOnce) {
  struct Case {
    std::string bytes;
    std::string text;
  };
  // The number of replacements depends on how far the bytes could still have become a valid
  // sequence. E2 82 is a true beginning of a three-byte form and gives one. E0 80 AF gives three:
  // 80 may not follow E0, and then 80 and AF are each a continuation byte without a lead. In F0 9F
  // 98 E2 82 AC the byte E2 ends the broken part without being swallowed, so the euro sign
  // survives.
  const Case kCases[] = {
      {"", ""},
      {"plain", "plain"},
      {"caf\xC3\xA9 \xF0\x9F\x8E\xB2", "caf\xC3\xA9 \xF0\x9F\x8E\xB2"},
      {"\x80", R},
      {"\xBF\x80", R + R},
      {"\xC0\xAF", R + R},
      {"\xE0\x80\xAF", R + R + R},
      {"\xED\xA0\x80", R + R + R},
      {"\xF4\x90\x80\x80", R + R + R + R},
      {"\xF5\x80", R + R},
      {"\xE2\x82", R},
      {"\xE2\x82"
       "A",
       R + "A"},
      {"\xF0\x9F\x98\xE2\x82\xAC", R + "\xE2\x82\xAC"},
      {"ok\xFF\xC3", "ok" + R + R},
      {"a\xF1\x80\x80\xE1\x80\xC2"
       "b\x80"
       "c\x80\xBF"
       "d",
       "a" + R + R + R + "b" + R + "c" + R + R + "d"},
      {R, R},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(Utf8::Repaired(c.bytes), c.text) << ::testing::PrintToString(c.bytes);
    EXPECT_TRUE(Utf8::IsValid(Utf8::Repaired(c.bytes)));
  }
}

TEST(Utf8Test, AppendWritesTheShortestFormAtEachBoundary) {
  struct Case {
    char32_t codePoint;
    std::string bytes;
  };
  // The rows sit on both sides of each change in length: 7F and 80, 7FF and 800, FFFF and 10000.
  const Case kCases[] = {
      {U'\0', std::string(1, '\0')},
      {0x41, "A"},
      {0x7F, "\x7F"},
      {0x80, "\xC2\x80"},
      {0x7FF, "\xDF\xBF"},
      {0x800, "\xE0\xA0\x80"},
      {0xFFFD, R},
      {0xFFFF, "\xEF\xBF\xBF"},
      {0x10000, "\xF0\x90\x80\x80"},
      {0x1F3B2, "\xF0\x9F\x8E\xB2"},
      {0x10FFFF, "\xF4\x8F\xBF\xBF"},
  };
  for (const Case& c : kCases) {
    // Starts with a letter, so overwriting the string instead of appending to it would fail.
    std::string out = "x";
    Utf8::Append(out, c.codePoint);
    EXPECT_EQ(out, "x" + c.bytes) << static_cast<unsigned>(c.codePoint);
  }
}

TEST(Utf8Test, Utf16BecomesUtf8AndBrokenPairsBecomeReplacements) {
  using Order = Utf8::ByteOrder;
  struct Case {
    const char* what;
    std::string bytes;
    Order order;
    std::string text;
  };
  // Texts that hold NUL bytes give their length, as a plain literal would end at the first one.
  // The pair D83D DE00 reads as 10000 + (3D << 10) + 200 = 1F600 in hex, which is F0 9F 98 80. A
  // surrogate without its partner gives one replacement, and the unit after it is still read,
  // hence the A.
  const Case kCases[] = {
      {"empty", "", Order::LittleEndian, ""},
      {"little-endian", std::string("c\0a\0f\0\xE9\0", 8), Order::LittleEndian, "caf\xC3\xA9"},
      {"big-endian", std::string("\0c\0a\0f\0\xE9", 8), Order::BigEndian, "caf\xC3\xA9"},
      {"a pair", std::string("\xD8\x3D\xDE\x00", 4), Order::BigEndian, "\xF0\x9F\x98\x80"},
      {"a pair, little-endian", std::string("\x3D\xD8\x00\xDE", 4), Order::LittleEndian,
       "\xF0\x9F\x98\x80"},
      {"high surrogate at the end", "\xD8\x3D", Order::BigEndian, R},
      {"high surrogate before a letter", std::string("\xD8\x3D\0A", 4), Order::BigEndian, R + "A"},
      {"low surrogate alone", std::string("\xDE\x00\0A", 4), Order::BigEndian, R + "A"},
      {"a dangling odd byte", std::string("\0A\0", 3), Order::BigEndian, "A" + R},
      {"U+FFFF stays", "\xFF\xFF", Order::BigEndian, "\xEF\xBF\xBF"},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(Utf8::FromUtf16(c.bytes, c.order), c.text) << c.what;
  }
}

}  // namespace
}  // namespace velmora::text
