#include "update/PercentageText.h"

#include <cmath>

namespace velmora::update {

std::string PercentageText::Of(float percentage) {
  // Halves go to the even neighbour regardless of the process's rounding mode.
  const double value = std::isfinite(percentage) ? percentage : 0.0;
  double whole = std::floor(value);
  const double fraction = value - whole;
  if (fraction > 0.5 || (fraction == 0.5 && std::fmod(whole, 2.0) != 0.0)) whole += 1.0;
  return std::to_string(static_cast<long long>(whole)) + "%";
}

}  // namespace velmora::update
