#include "text/MoneyFormatter.h"

#include <array>
#include <charconv>
#include <cmath>
#include <string_view>

namespace velmora::text {

namespace {

struct Band {
  double threshold;
  int decimals;
  const char* suffix;
};

// Top down; the first threshold the amount reaches decides.
constexpr std::array<Band, 5> kBands{{
    {1e15, 2, "Q"},
    {1e12, 2, "T"},
    {1e9, 2, "B"},
    {1e6, 2, "M"},
    {1e3, 3, "K"},
}};
constexpr int kPlainDecimals = 2;

// Fixed notation with `decimals` decimals, halves away from zero. The digits
// come from the exact decimal expansion of the binary value (every double's
// expansion ends within 1074 decimals), so the rounding decision sees the
// value actually held rather than a pre-rounded one.
std::string FormatFixed(double value, int decimals) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";

  constexpr int kExactDecimals = 1074;
  std::array<char, 310 + 1 + kExactDecimals + 2> buffer{};
  const double magnitude = std::fabs(value);
  auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), magnitude,
                              std::chars_format::fixed, kExactDecimals);
  std::string_view exact(buffer.data(), static_cast<size_t>(result.ptr - buffer.data()));
  const size_t point = exact.find('.');

  // Integer digits and the kept decimals, then the first dropped decimal.
  std::string digits(exact.substr(0, point));
  digits.append(exact.substr(point + 1, static_cast<size_t>(decimals)));
  const char firstDropped = exact[point + 1 + static_cast<size_t>(decimals)];

  if (firstDropped >= '5') {
    size_t i = digits.size();
    while (i > 0 && digits[i - 1] == '9') {
      digits[--i] = '0';
    }
    if (i == 0) {
      digits.insert(digits.begin(), '1');
    } else {
      ++digits[i - 1];
    }
  }

  const size_t integerDigits = digits.size() - static_cast<size_t>(decimals);
  std::string text;
  const bool shownAsZero = digits.find_first_not_of('0') == std::string::npos;
  if (std::signbit(value) && !shownAsZero) text.push_back('-');
  text.append(digits, 0, integerDigits);
  if (decimals > 0) {
    text.push_back('.');
    text.append(digits, integerDigits, std::string::npos);
  }
  return text;
}

template <class Real>
std::string Convert(Real amount) {
  if (!std::isfinite(amount)) return FormatFixed(static_cast<double>(amount), kPlainDecimals);
  for (const Band& band : kBands) {
    // In the amount's own precision: a float's 10^15 is the nearest float.
    const Real threshold = static_cast<Real>(band.threshold);
    if (amount >= threshold) {
      const Real scaled = amount / threshold;
      return FormatFixed(static_cast<double>(scaled), band.decimals) + band.suffix;
    }
  }
  return FormatFixed(static_cast<double>(amount), kPlainDecimals);
}

}  // namespace

std::string MoneyFormatter::Converter(float amount) { return Convert(amount); }

std::string MoneyFormatter::Converter(double amount) { return Convert(amount); }

}  // namespace velmora::text
