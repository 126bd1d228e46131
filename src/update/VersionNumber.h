#pragma once

#include <optional>
#include <string_view>

namespace velmora::update {

// The one reading of a version text that the update flow compares: a
// decimal number with "." as the decimal point, whatever the locale. So
// "1.10" is 1.1 and lower than "1.9", "2" equals "2.0", and a text with a
// second "." ("1.2.3") is not a version number. Blanks around the number,
// a sign and an exponent are accepted; nothing else is.
class VersionNumber {
 public:
  VersionNumber() = delete;

  // The number, or nullopt for a text that is not a decimal number.
  static std::optional<double> Parse(std::string_view text);
  // The number; std::invalid_argument naming the text otherwise.
  static double Require(std::string_view text, std::string_view what);
};

}  // namespace velmora::update
