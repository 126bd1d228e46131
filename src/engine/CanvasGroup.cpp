/*
 * Stores a group's opacity, ignoring NaN because clamping would keep it.
 */
#include "engine/CanvasGroup.h"

#include <algorithm>
#include <cmath>

namespace velmora::engine {

void CanvasGroup::SetAlpha(float alpha) {
  if (std::isnan(alpha)) return;
  alpha_ = std::clamp(alpha, 0.0f, 1.0f);
}

}  // namespace velmora::engine
