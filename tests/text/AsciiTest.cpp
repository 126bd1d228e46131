#include <gtest/gtest.h>

#include <cctype>

#include "text/Ascii.h"

using velmora::text::Ascii;

// The "C" locale's classes for ASCII, and nothing above it, whatever the locale.
TEST(AsciiTest, ClassesMatchTheCLocaleForAsciiAndNoByteAboveIt) {
  for (int byte = 0; byte < 256; ++byte) {
    const char c = static_cast<char>(byte);
    SCOPED_TRACE(byte);
    const bool ascii = byte < 0x80;
    EXPECT_EQ(Ascii::IsDigit(c), ascii && std::isdigit(byte) != 0);
    EXPECT_EQ(Ascii::IsAlpha(c), ascii && std::isalpha(byte) != 0);
    EXPECT_EQ(Ascii::IsAlnum(c), ascii && std::isalnum(byte) != 0);
    EXPECT_EQ(Ascii::IsSpace(c), ascii && std::isspace(byte) != 0);
    EXPECT_EQ(Ascii::ToLower(c), ascii ? static_cast<char>(std::tolower(byte)) : c);
    EXPECT_EQ(Ascii::ToUpper(c), ascii ? static_cast<char>(std::toupper(byte)) : c);
  }
}

TEST(AsciiTest, CaseIsIgnoredForAsciiLettersOnly) {
  EXPECT_TRUE(Ascii::EqualsIgnoringCase("Content-Length", "content-LENGTH"));
  EXPECT_FALSE(Ascii::EqualsIgnoringCase("Content-Length", "Content-Lengt"));
  EXPECT_FALSE(Ascii::EqualsIgnoringCase("\xC3\x89", "\xC3\xA9"));  // É and é: not ASCII
  EXPECT_TRUE(Ascii::StartsWithIgnoringCase("BYTES=0-9", "bytes="));
  EXPECT_FALSE(Ascii::StartsWithIgnoringCase("byte", "bytes="));
  EXPECT_EQ(Ascii::Lower("HTTP://Example.COM/\xC3\x89"), "http://example.com/\xC3\x89");
}

TEST(AsciiTest, TrimTakesWhiteSpaceFromBothEndsOnly) {
  EXPECT_EQ(Ascii::Trim(" \t 42 \r\n"), "42");
  EXPECT_EQ(Ascii::Trim("a b"), "a b");
  EXPECT_EQ(Ascii::Trim(" \r\n"), "");
  EXPECT_EQ(Ascii::Trim("\xa0x\xa0"), "\xa0x\xa0");  // no byte above 0x7F is space
}
