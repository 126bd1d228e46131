#pragma once

#include <string>

namespace velmora::text {

// Turns an amount of money into a short display text with a magnitude suffix:
// "K" (10^3, three decimals), "M", "B", "T", "Q" (10^15), two decimals
// otherwise. The band is chosen before rounding and never revised, so
// 999999.6 shows as "1000.000K". Halves of the last shown decimal round away
// from zero on the exact binary value (0.125 -> "0.13", 2.675 -> "2.67",
// because 2.675 is held as 2.67499...). The decimal separator is always ".".
// Negative amounts reach no threshold and get no suffix; a result whose shown
// digits are all zero carries no minus sign. Non-finite amounts give "NaN",
// "Infinity" or "-Infinity". Safe from any thread.
class MoneyFormatter {
 public:
  MoneyFormatter() = delete;
  // Compares and divides in single precision.
  static std::string Converter(float amount);
  static std::string Converter(double amount);
};

}  // namespace velmora::text
