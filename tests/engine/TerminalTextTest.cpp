/*
 * Checks that control characters turn into visible escapes while other text passes unchanged,
 * first in TerminalText::Printable and then through a StreamLogSink writing to memory.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "engine/StreamLogSink.h"
#include "text/TerminalText.h"

namespace velmora::engine {
namespace {

TEST(TerminalText, ControlCharactersBecomeVisibleEscapesAndOtherTextIsKept) {
  struct Case {
    std::string input;
    std::string expected;
  };
  // The string with a NUL is given its length, 3 + 1 + 4 = 8, because a plain literal would end at
  // the NUL. In UTF-8 the C1 controls are c2 80 to c2 9f, so c2 a0 is the first pair to be kept.
  // Backslashes in the input are not doubled.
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
    // Read as unsigned, since UTF-8 bytes from 0x80 up would be negative in a signed char and pass
    // for controls.
    for (unsigned char b : printable) EXPECT_FALSE(b < 0x20 || b == 0x7f) << c.input;
  }
}

TEST(StreamLogSink, KeepsOneLinePerEntryWithoutControlBytes) {
  char* buffer = nullptr;
  size_t size = 0;
  std::FILE* stream = open_memstream(&buffer, &size);
  ASSERT_NE(stream, nullptr);
  {
    StreamLogSink sink(stream);
    sink.Write({LogLevel::Info, "message.message :- t'\"\n\x1b[31mRED\r\x1b]0;TITLE\a"});
    sink.Write({LogLevel::Error, "plain"});
  }
  // Closed here because the sink does not close the stream it was given.
  std::fclose(stream);
  const std::string text(buffer, size);
  std::free(buffer);
  EXPECT_EQ(text,
            "[info] message.message :- t'\"\\n\\e[31mRED\\r\\e]0;TITLE\\x07\n"
            "[error] plain\n");
}

}  // namespace
}  // namespace velmora::engine
