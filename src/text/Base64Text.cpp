/*
 * Decoding takes two passes: the first drops blanks so that length and padding are judged on
 * symbols alone, the second packs six-bit values into bytes.
 */
#include "text/Base64Text.h"

namespace velmora::text {

namespace {

int SextetOf(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

std::optional<std::string> Base64Text::Decode(std::string_view text) {
  std::string symbols;
  symbols.reserve(text.size());
  for (const char c : text) {
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') continue;
    symbols += c;
  }
  if (symbols.size() % 4 != 0) return std::nullopt;
  size_t padding = 0;
  // At most two "=" come off the end; one left before them reaches SextetOf and fails the text.
  while (padding < 2 && padding < symbols.size() && symbols[symbols.size() - 1 - padding] == '=') {
    ++padding;
  }
  std::string bytes;
  bytes.reserve(symbols.size() / 4 * 3);
  const size_t dataSymbols = symbols.size() - padding;
  unsigned int buffer = 0;
  int bits = 0;
  for (size_t i = 0; i < dataSymbols; ++i) {
    const int sextet = SextetOf(symbols[i]);
    if (sextet < 0) return std::nullopt;
    // Old high bits may fall off the shift, as fewer than eight are still pending. "TWE=" holds 18
    // bits: "Ma", and two dropped.
    buffer = (buffer << 6) | static_cast<unsigned int>(sextet);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      bytes += static_cast<char>((buffer >> bits) & 0xFF);
    }
  }
  return bytes;
}

}  // namespace velmora::text
