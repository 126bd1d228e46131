#pragma once

#include <string>
#include <string_view>

namespace velmora::text {

// Text from outside (pages, links) on its way to a terminal line: control
// characters would let it move the cursor, clear the screen, retitle the
// window or start lines that look like the shell's own, so they are written as
// visible escapes instead.
class TerminalText {
 public:
  // C0 controls (0x00-0x1F), DEL (0x7F) and the C1 controls U+0080-U+009F
  // become "\n", "\r", "\t", "\e", "\x07", "\x7f", "\u009b" and so on; all
  // other text, other UTF-8 included, is kept as it is.
  static std::string Printable(std::string_view text);
};

}  // namespace velmora::text
