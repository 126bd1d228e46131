/*
 * Both encoders run one loop that differs only in whether "/" is kept, and both decoders read
 * escapes through EscapeAt. They part on a malformed escape: DecodeForm copies its characters
 * through, DecodePath gives up.
 */
#include "text/PercentCoding.h"

namespace velmora::text {

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

bool IsUnreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The byte of the escape "%XX" at `text[at]`, or -1 when none is there.
int EscapeAt(std::string_view text, std::size_t at) {
  // The subtraction cannot wrap, since both callers pass `at` below the size. Fewer than three
  // characters left means the escape is cut off.
  if (text[at] != '%' || text.size() - at < 3) return -1;
  const int high = HexValue(text[at + 1]);
  const int low = HexValue(text[at + 2]);
  return high < 0 || low < 0 ? -1 : high * 16 + low;
}

std::string Encode(std::string_view text, bool keepSlash) {
  std::string encoded;
  encoded.reserve(text.size());
  for (const char c : text) {
    // Unsigned, so that a byte above 0x7F shifts to an index from 0 to 15: 0xE9 becomes "%E9".
    const auto byte = static_cast<unsigned char>(c);
    if (IsUnreserved(byte) || (keepSlash && c == '/')) {
      encoded.push_back(c);
    } else {
      encoded.push_back('%');
      encoded.push_back(kHexDigits[byte >> 4]);
      encoded.push_back(kHexDigits[byte & 0x0F]);
    }
  }
  return encoded;
}

}  // namespace

std::string PercentCoding::EncodeSegment(std::string_view segment) {
  return Encode(segment, false);
}

std::string PercentCoding::EncodePath(std::string_view path) { return Encode(path, true); }

std::string PercentCoding::DecodeForm(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const int escaped = EscapeAt(text, i);
    if (escaped >= 0) {
      out += static_cast<char>(escaped);
      // With the loop's own step this passes all three characters, so a decoded byte is not
      // scanned again: "%2541" gives "%41".
      i += 2;
    } else {
      out += text[i] == '+' ? ' ' : text[i];
    }
  }
  return out;
}

bool PercentCoding::DecodePath(std::string_view escaped, std::string& decoded) {
  decoded.clear();
  for (std::size_t i = 0; i < escaped.size(); ++i) {
    if (escaped[i] != '%') {
      decoded.push_back(escaped[i]);
      continue;
    }
    const int byte = EscapeAt(escaped, i);
    // Zero is a valid result: "%00" puts a NUL byte into `decoded`.
    if (byte < 0) return false;
    decoded.push_back(static_cast<char>(byte));
    i += 2;
  }
  return true;
}

}  // namespace velmora::text
