#include "update/VersionNumber.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <stdexcept>
#include <string>

#include "text/Ascii.h"

namespace velmora::update {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsBlank(char c) { return text::Ascii::IsSpace(c); }

// [+-]? (digits [. digits?] | . digits) ([eE] [+-]? digits)?
bool IsDecimal(std::string_view text) {
  size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  size_t digits = 0;
  while (i < text.size() && IsDigit(text[i])) ++i, ++digits;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && IsDigit(text[i])) ++i, ++digits;
  }
  // Digits on both sides of the point count together, so "5." and ".5" pass while a lone "." does
  // not.
  if (digits == 0) return false;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    size_t exponentDigits = 0;
    while (i < text.size() && IsDigit(text[i])) ++i, ++exponentDigits;
    if (exponentDigits == 0) return false;
  }
  // Leftover characters reject the text: in "1.2.3" the scan stops at the second point, index 3 of
  // 5.
  return i == text.size();
}

}  // namespace

std::optional<double> VersionNumber::Parse(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  if (!IsDecimal(text)) return std::nullopt;
  // from_chars reads the C locale's form only and takes no leading '+'.
  if (text.front() == '+') text.remove_prefix(1);
  double value = 0.0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // A well-formed text can still be out of range for a double, such as "1e999".
  if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) {
    return std::nullopt;
  }
  return value;
}

double VersionNumber::Require(std::string_view text, std::string_view what) {
  if (auto value = Parse(text)) return *value;
  throw std::invalid_argument(std::string(what) + " \"" + std::string(text) +
                              "\" is not a decimal number");
}

}  // namespace velmora::update
