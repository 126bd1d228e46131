/*
 * Turns a Range header and a file size into the bytes to send. Parse strips the unit, splits the
 * rest at the dash and reads the sides with Number. Syntax it does not take falls back to the
 * untouched whole value, while a well-formed range outside the file becomes Unsatisfiable.
 */
#include "server/ByteRange.h"

#include <limits>

#include "text/Ascii.h"

namespace velmora::server {

namespace {

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

bool IsSpace(char c) { return c == ' ' || c == '\t'; }

std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsSpace(text.back())) text.remove_suffix(1);
  return text;
}

// Digits only, at least one; a value too large to hold reads as the largest,
// which lies beyond every file.
bool Number(std::string_view text, std::uint64_t& value) {
  if (text.empty()) return false;
  value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Saturates before the multiplication could wrap. Once at kMax the value stays there, and the
    // loop goes on so that a later non-digit is still rejected.
    value = value > (kMax - digit) / 10 ? kMax : value * 10 + digit;
  }
  return true;
}

}  // namespace

ByteRange ByteRange::Parse(std::string_view header, std::uint64_t size) {
  ByteRange whole;
  std::string_view text = Trim(header);
  if (!text::Ascii::StartsWithIgnoringCase(text, "bytes=")) return whole;
  text = Trim(text.substr(6));
  if (text.find(',') != std::string_view::npos) return whole;
  const std::size_t dash = text.find('-');
  if (dash == std::string_view::npos) return whole;
  const std::string_view firstText = Trim(text.substr(0, dash));
  const std::string_view lastText = Trim(text.substr(dash + 1));

  ByteRange result;
  result.kind = Kind::Part;
  std::uint64_t first = 0;
  std::uint64_t last = 0;
  if (firstText.empty()) {
    // The last n bytes, or the whole file when it is shorter.
    std::uint64_t suffix = 0;
    if (!Number(lastText, suffix)) return whole;
    if (suffix == 0 || size == 0) {
      result.kind = Kind::Unsatisfiable;
      return result;
    }
    // For a file of 1000 bytes, "-300" gives first 700 and length 300; "-5000" gives all 1000 from
    // 0.
    result.length = suffix < size ? suffix : size;
    result.first = size - result.length;
    return result;
  }
  if (!Number(firstText, first)) return whole;
  if (lastText.empty()) {
    last = kMax;
  } else if (!Number(lastText, last) || last < first) {
    return whole;
  }
  if (first >= size) {
    result.kind = Kind::Unsatisfiable;
    return result;
  }
  // size is above first here, so size - 1 cannot wrap; the clamp also keeps the length of "0-"
  // from wrapping to 0.
  if (last >= size) last = size - 1;
  result.first = first;
  result.length = last - first + 1;
  return result;
}

}  // namespace velmora::server
