/*
 * Sets both alignment axes of a text widget together.
 */
#include "engine/Text.h"

namespace velmora::engine {

void Text::SetAlignment(HorizontalAlignment horizontal, VerticalAlignment vertical) {
  horizontal_ = horizontal;
  vertical_ = vertical;
}

}  // namespace velmora::engine
