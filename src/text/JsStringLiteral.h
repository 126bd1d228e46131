#pragma once

#include <string>
#include <string_view>

namespace velmora::text {

// Text placed inside a single-quoted JavaScript string literal of a script
// the shell runs in the page. The page must receive exactly the value, and no
// value may end the literal or the statement: backslashes, single quotes,
// line breaks, the two Unicode line separators and every other control
// character are written as escapes. Everything else passes unchanged (double
// quotes need no escape there), so JSON and UTF-8 text stay readable.
class JsStringLiteral {
 public:
  // The escaped value, without quotes: for "f('" + Escape(v) + "')".
  static std::string Escape(std::string_view value);
  // The same, appended to `out`.
  static void AppendEscaped(std::string& out, std::string_view value);
  // The value as a complete single-quoted literal: 'escaped'.
  static std::string Quote(std::string_view value);
};

}  // namespace velmora::text
