#include "text/JsStringLiteral.h"

namespace velmora::text {

namespace {

// Bytes that are never written as themselves: the escaped ones and 0xE2, the
// first byte of the two line separators.
constexpr bool NeedsALook(unsigned char c) {
  return c < 0x20 || c == 0x7F || c == '\\' || c == '\'' || c == 0xE2;
}

}  // namespace

std::string JsStringLiteral::Escape(std::string_view value) {
  std::string out;
  AppendEscaped(out, value);
  return out;
}

void JsStringLiteral::AppendEscaped(std::string& out, std::string_view value) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.reserve(out.size() + value.size() + 8);
  size_t plainFrom = 0;
  for (size_t i = 0; i < value.size(); ++i) {
    const auto c = static_cast<unsigned char>(value[i]);
    if (!NeedsALook(c)) continue;
    // Plain text goes in whole runs.
    out.append(value.data() + plainFrom, i - plainFrom);
    plainFrom = i + 1;
    switch (c) {
      case '\\':
        out += "\\\\";
        continue;
      case '\'':
        out += "\\'";
        continue;
      case '\n':
        out += "\\n";
        continue;
      case '\r':
        out += "\\r";
        continue;
      case '\t':
        out += "\\t";
        continue;
      default:
        break;
    }
    // U+2028 and U+2029 (E2 80 A8/A9) end a line inside older script engines.
    if (c == 0xE2) {
      if (i + 2 < value.size() && static_cast<unsigned char>(value[i + 1]) == 0x80 &&
          (static_cast<unsigned char>(value[i + 2]) == 0xA8 ||
           static_cast<unsigned char>(value[i + 2]) == 0xA9)) {
        out += static_cast<unsigned char>(value[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
        i += 2;
        plainFrom = i + 1;
      } else {
        out += static_cast<char>(c);
      }
      continue;
    }
    out += "\\x";
    out += kHex[c >> 4];
    out += kHex[c & 0x0F];
  }
  out.append(value.data() + plainFrom, value.size() - plainFrom);
}

std::string JsStringLiteral::Quote(std::string_view value) { return "'" + Escape(value) + "'"; }

}  // namespace velmora::text
