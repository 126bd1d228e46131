/*
 * Checks that versions are read and compared as plain decimal numbers. Parse returns no value for
 * text it refuses, while Require throws and names both the field and the text.
 */
#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>

#include "update/VersionNumber.h"

namespace velmora::update {
namespace {

// Blanks around the number are accepted, blanks inside aren't. An exponent is allowed if the
// result fits: "1e1" is 10, while "1e999" exceeds a double and gives no value, as do "nan" and
// "inf".
TEST(VersionNumberTest, ReadsDecimalNumbersWithAPoint) {
  const struct {
    const char* text;
    std::optional<double> value;
  } rows[] = {
      {"1.5", 1.5},     {"1.10", 1.1}, {"2", 2.0},   {"2.0", 2.0},  {"0.0", 0.0},  {" 1.9 ", 1.9},
      {"10.25", 10.25}, {".5", 0.5},   {"1.", 1.0},  {"+1.5", 1.5}, {"1e1", 10.0}, {"1.2.3", {}},
      {"1,5", {}},      {"", {}},      {"v1.5", {}}, {"1.5b", {}},  {".", {}},     {"nan", {}},
      {"inf", {}},      {"0x10", {}},  {"1 .5", {}}, {"1e", {}},    {"1e999", {}},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(VersionNumber::Parse(row.text), row.value) << '"' << row.text << '"';
  }
}

// "1.10" is 1.1 and so below 1.9, although a comparison part by part would put 10 above 9.
TEST(VersionNumberTest, ComparesAsNumbersNotAsVersionParts) {
  EXPECT_LT(*VersionNumber::Parse("1.10"), *VersionNumber::Parse("1.9"));
  EXPECT_EQ(*VersionNumber::Parse("2"), *VersionNumber::Parse("2.0"));
  EXPECT_GT(*VersionNumber::Parse("1.0"), *VersionNumber::Parse("0.9"));
}

TEST(VersionNumberTest, RequireNamesTheTextItRefuses) {
  EXPECT_EQ(VersionNumber::Require("1.5", "versionCode"), 1.5);
  try {
    VersionNumber::Require("1.2.3", "versionCode");
    // Without this line the test would pass if Require returned instead of throwing.
    FAIL() << "no exception";
  } catch (const std::invalid_argument& error) {
    EXPECT_EQ(std::string(error.what()), "versionCode \"1.2.3\" is not a decimal number");
  }
}

}  // namespace
}  // namespace velmora::update
