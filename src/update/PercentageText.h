#pragma once

#include <string>

namespace velmora::update {

// The text of a download's progress as the update panels show it: the
// percentage rounded to a whole number, ties to the even neighbour (12.5
// gives 12, 13.5 gives 14), in decimal, followed by "%".
class PercentageText {
 public:
  PercentageText() = delete;

  static std::string Of(float percentage);
};

}  // namespace velmora::update
