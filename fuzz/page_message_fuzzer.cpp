// Text a page posts: the envelope and a game request's payload decode or are
// refused without throwing; a game that is accepted can only name one folder
// beneath the data directory; and any text placed in a quoted script
// argument reads back as exactly that text, without ending the literal.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "QuietLog.h"
#include "shell/GameRequest.h"
#include "shell/PageMessageDecoder.h"
#include "text/JsStringLiteral.h"

namespace {

using namespace velmora;

void AppendUtf8(std::string& out, unsigned long code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// What a script engine reads from the body of a single-quoted literal, or
// abort() where the literal would end or be malformed.
std::string ReadLiteralBody(std::string_view body) {
  std::string out;
  for (std::size_t i = 0; i < body.size(); ++i) {
    const auto c = static_cast<unsigned char>(body[i]);
    if (c == '\'' || c == '\n' || c == '\r') std::abort();
    if (c == 0xE2 && i + 2 < body.size() && static_cast<unsigned char>(body[i + 1]) == 0x80 &&
        (static_cast<unsigned char>(body[i + 2]) & 0xFE) == 0xA8) {
      std::abort();  // U+2028/U+2029 raw
    }
    if (c != '\\') {
      out += static_cast<char>(c);
      continue;
    }
    if (++i >= body.size()) std::abort();  // a lone backslash would escape the quote
    const char e = body[i];
    auto hex = [&](std::size_t digits) {
      if (i + digits >= body.size()) std::abort();
      const unsigned long value = std::stoul(std::string(body.substr(i + 1, digits)), nullptr, 16);
      i += digits;
      return value;
    };
    switch (e) {
      case '\\':
        out += '\\';
        break;
      case '\'':
        out += '\'';
        break;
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
        out += static_cast<char>(hex(2));
        break;
      case 'u':
        AppendUtf8(out, hex(4));
        break;
      default:
        std::abort();  // an escape the shell never writes
    }
  }
  return out;
}

void CheckLiteral(std::string_view value) {
  const std::string escaped = text::JsStringLiteral::Escape(value);
  if (ReadLiteralBody(escaped) != value) std::abort();
  if (text::JsStringLiteral::Quote(value) != "'" + escaped + "'") std::abort();
}

void CheckGameRequest(std::string_view payload) {
  const shell::GameRequest request = shell::GameRequest::Decode(payload);
  if (request.game.has_value() == !request.error.empty()) std::abort();
  if (!request.game) return;
  if (!shell::GameRequest::IsSafeSegment(request.game->gameType)) std::abort();
  if (!std::isfinite(request.game->version)) std::abort();
  if (!shell::GameRequest::IsSafeSegment(shell::GameRequest::VersionText(request.game->version)))
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  velmora::fuzz::QuietLog::Install();
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  CheckLiteral(text);
  CheckGameRequest(text);
  if (const auto envelope = shell::PageMessageDecoder::Decode(text)) {
    // Every message's payload, whatever its type: a game request's is among them.
    CheckGameRequest(envelope->message);
    CheckLiteral(envelope->message);
  }
  return 0;
}
