#pragma once

#include <optional>
#include <string>

namespace velmora::testing {

// What a script engine makes of the body of a single-quoted literal, for the
// escapes the shell writes; nullopt where the literal would end early or break.
inline std::optional<std::string> ReadLiteral(const std::string& body) {
  std::string out;
  for (size_t i = 0; i < body.size(); ++i) {
    const char c = body[i];
    if (c == '\'' || c == '\n' || c == '\r') return std::nullopt;
    if (body.compare(i, 3, "\xE2\x80\xA8") == 0 || body.compare(i, 3, "\xE2\x80\xA9") == 0) {
      return std::nullopt;  // a line terminator to older engines
    }
    if (c != '\\') {
      out += c;
      continue;
    }
    if (++i >= body.size()) return std::nullopt;
    switch (body[i]) {
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      case 't':
        out += '\t';
        break;
      case 'x':
        out += static_cast<char>(std::stoi(body.substr(i + 1, 2), nullptr, 16));
        i += 2;
        break;
      case 'u':
        out += body.substr(i + 1, 4) == "2028" ? "\xE2\x80\xA8" : "\xE2\x80\xA9";
        i += 4;
        break;
      default:
        out += body[i];
    }
  }
  return out;
}

}  // namespace velmora::testing
