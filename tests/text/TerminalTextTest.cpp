/*
 * Checks that control characters come out as visible escapes, so that printed text cannot steer
 * the terminal. Newline, return, tab and escape get a letter form, other single-byte controls two
 * hex digits, and U+0080 to U+009F four. Ordinary text stays as it is, backslashes included, so
 * the result cannot be turned back into the input without doubt.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "text/TerminalText.h"

namespace velmora::text {
namespace {

TEST(TerminalText, ControlCharactersBecomeVisibleEscapesAndOtherTextIsKept) {
  struct Case {
    std::string input;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"", ""},
      {"Play at https://example.com/r/42?a=1&b=2", "Play at https://example.com/r/42?a=1&b=2"},
      {"t'\"\\ $(id) `x`", "t'\"\\ $(id) `x`"},
      {"line\nbreak", "line\\nbreak"},
      {"back\rover", "back\\rover"},
      {"a\tb", "a\\tb"},
      {"\x1b[31mRED", "\\e[31mRED"},
      {"\x1b[2J", "\\e[2J"},
      {"\x1b]0;TITLE\a", "\\e]0;TITLE\\x07"},
      {std::string("nul\0byte", 8), "nul\\x00byte"},
      {"\x01\x08\x0b\x0c\x1f", "\\x01\\x08\\x0b\\x0c\\x1f"},
      {"del\x7f", "del\\x7f"},
      {"\xc2\x9b"
       "31m",
       "\\u009b31m"},  // C1 CSI
      {"\xc2\x80\xc2\x9f", "\\u0080\\u009f"},
      {"\xc2\xa0\xc2\xa9", "\xc2\xa0\xc2\xa9"},  // no-break space, copyright sign
      {"Grüße, 日本語, 🎲", "Grüße, 日本語, 🎲"},
      {"\xc2", "\xc2"},  // a cut-off sequence is not a control
      {"== Whoops! ==\n[OK: type ok]", "== Whoops! ==\\n[OK: type ok]"},
  };
  for (const auto& c : cases) {
    const std::string printable = TerminalText::Printable(c.input);
    EXPECT_EQ(printable, c.expected) << c.input;
    // Read as unsigned, because where char is signed each byte of a multi-byte character would be
    // negative and count as below 0x20.
    for (unsigned char b : printable) EXPECT_FALSE(b < 0x20 || b == 0x7f) << c.input;
  }
}

}  // namespace
}  // namespace velmora::text
