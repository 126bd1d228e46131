#include "text/Utf8.h"

#include <cstdint>

namespace velmora::text {

namespace {

constexpr char kReplacement[] = "\xEF\xBF\xBD";  // U+FFFD

struct Scan {
  std::size_t length = 0;   // of the well-formed sequence, 0 for none
  std::size_t subpart = 0;  // otherwise: of the maximal ill-formed subpart (at least 1)
};

// What starts at `text[at]`. The bounds of the second byte rule out overlong
// forms, surrogates and values beyond U+10FFFF; later bytes are plain
// continuation bytes.
Scan ScanAt(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(at);
  if (lead < 0x80) return {1, 0};
  std::size_t length = 0;
  unsigned char secondLow = 0x80;
  unsigned char secondHigh = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) secondLow = 0xA0;   // no overlong forms
    if (lead == 0xED) secondHigh = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) secondLow = 0x90;   // no overlong forms
    if (lead == 0xF4) secondHigh = 0x8F;  // nothing above U+10FFFF
  } else {
    return {0, 1};
  }
  for (std::size_t k = 1; k < length; ++k) {
    const unsigned char low = k == 1 ? secondLow : 0x80;
    const unsigned char high = k == 1 ? secondHigh : 0xBF;
    if (at + k >= text.size() || byte(at + k) < low || byte(at + k) > high) return {0, k};
  }
  return {length, 0};
}

}  // namespace

std::size_t Utf8::SequenceLength(std::string_view text, std::size_t at) {
  return ScanAt(text, at).length;
}

bool Utf8::IsValid(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t length = SequenceLength(text, at);
    if (length == 0) return false;
    at += length;
  }
  return true;
}

std::string Utf8::Repaired(std::string text) {
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t length = SequenceLength(text, at);
    if (length == 0) break;
    at += length;
  }
  if (at == text.size()) return text;  // the common case: nothing to copy

  std::string valid(text, 0, at);
  valid.reserve(text.size() + 8);
  while (at < text.size()) {
    const Scan scan = ScanAt(text, at);
    if (scan.length == 0) {
      valid += kReplacement;
      at += scan.subpart;
    } else {
      valid.append(text, at, scan.length);
      at += scan.length;
    }
  }
  return valid;
}

void Utf8::Append(std::string& out, char32_t codePoint) {
  const auto value = static_cast<std::uint32_t>(codePoint);
  if (value < 0x80) {
    out.push_back(static_cast<char>(value));
  } else if (value < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (value >> 6)));
    out.push_back(static_cast<char>(0x80 | (value & 0x3F)));
  } else if (value < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (value >> 12)));
    out.push_back(static_cast<char>(0x80 | ((value >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (value & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (value >> 18)));
    out.push_back(static_cast<char>(0x80 | ((value >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((value >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (value & 0x3F)));
  }
}

std::string Utf8::FromUtf16(std::string_view bytes, ByteOrder order) {
  std::string out;
  const auto unit = [&](std::size_t i) -> char32_t {
    const auto a = static_cast<unsigned char>(bytes[i]);
    const auto b = static_cast<unsigned char>(bytes[i + 1]);
    return order == ByteOrder::BigEndian ? (a << 8 | b) : (b << 8 | a);
  };
  std::size_t i = 0;
  while (i + 1 < bytes.size()) {
    const char32_t first = unit(i);
    i += 2;
    if (first >= 0xD800 && first <= 0xDBFF && i + 1 < bytes.size()) {
      const char32_t second = unit(i);
      if (second >= 0xDC00 && second <= 0xDFFF) {
        i += 2;
        Append(out, 0x10000 + ((first - 0xD800) << 10) + (second - 0xDC00));
        continue;
      }
    }
    Append(out, first >= 0xD800 && first <= 0xDFFF ? char32_t{0xFFFD} : first);
  }
  if (i < bytes.size()) out += kReplacement;  // a dangling odd byte
  return out;
}

}  // namespace velmora::text
