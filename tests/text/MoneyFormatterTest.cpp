#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "text/MoneyFormatter.h"

namespace {

using velmora::text::MoneyFormatter;

struct MoneyCase {
  double amount;  // the float overload gets the nearest float
  const char* asDouble;
  const char* asFloat;
};

// Halves round away from zero on the value actually held; the band is chosen
// before rounding and never revised.
const MoneyCase kCases[] = {
    {999, "999.00", "999.00"},
    {1000, "1.000K", "1.000K"},
    {1500, "1.500K", "1.500K"},
    {999999, "999.999K", "999.999K"},
    {999999.6, "1000.000K", "1000.000K"},
    {999.996, "1000.00", "1000.00"},
    {1000000, "1.00M", "1.00M"},
    {1234567, "1.23M", "1.23M"},
    {2500000000.0, "2.50B", "2.50B"},
    {1e15, "1.00Q", "1.00Q"},
    {5e18, "5000.00Q", "5000.00Q"},
    {0, "0.00", "0.00"},
    {-5000, "-5000.00", "-5000.00"},
    {1e9, "1.00B", "1.00B"},
    {1e12, "1.00T", "1.00T"},
    {123456789012.0, "123.46B", "123.46B"},
    // Exact binary halves: away from zero, never to even.
    {0.125, "0.13", "0.13"},
    {0.375, "0.38", "0.38"},
    {-0.125, "-0.13", "-0.13"},
    {1062.5, "1.063K", "1.063K"},  // 1.0625 exactly
    // Decimal halves that binary cannot hold round as held.
    {2.675, "2.67", "2.67"},       // 2.67499999...
    {1.005, "1.00", "1.00"},       // 1.00499999...
    {12.345, "12.35", "12.35"},    // 12.34500000000000063... as a double
    {1000.5, "1.000K", "1.000K"},  // the quotient 1.0005 is held below the half
    {1001.5, "1.002K", "1.002K"},
    // Single precision shows in the last digits and at the thresholds.
    {0.005, "0.01", "0.00"},
    {0.995, "0.99", "1.00"},
    {999.995, "1000.00", "999.99"},
    {999999999.999, "1000.00M", "1.00B"},
    {999999999999999.875, "1000.00T", "1.00Q"},
    {3.4e38, "339999999999999991611392.00Q", "340000010473072993763328.00Q"},
    // Negative amounts never get a suffix; a zero result shows no sign.
    {-2500000000.0, "-2500000000.00", "-2500000000.00"},
    {-0.001, "0.00", "0.00"},
    {-0.0, "0.00", "0.00"},
    {std::numeric_limits<double>::infinity(), "Infinity", "Infinity"},
    {-std::numeric_limits<double>::infinity(), "-Infinity", "-Infinity"},
    {std::numeric_limits<double>::quiet_NaN(), "NaN", "NaN"},
};

TEST(MoneyFormatterTest, FormatsEveryBandInBothPrecisions) {
  for (const MoneyCase& c : kCases) {
    EXPECT_EQ(MoneyFormatter::Converter(c.amount), c.asDouble) << "double " << c.amount;
    EXPECT_EQ(MoneyFormatter::Converter(static_cast<float>(c.amount)), c.asFloat)
        << "float " << c.amount;
  }
}

TEST(MoneyFormatterTest, HugeDoublesKeepEveryIntegerDigit) {
  // 10^300 / 10^15 as held: 286 integer digits, exact to the last one.
  const std::string text = MoneyFormatter::Converter(1e300);
  ASSERT_EQ(text.size(), 286u + 3u + 1u);
  EXPECT_EQ(text.substr(0, 20), "10000000000000001122");
  EXPECT_EQ(text.substr(text.size() - 12), "35078656.00Q");
}

}  // namespace
