#include "engine/Transform.h"

#include <cmath>

namespace velmora::engine {

void Transform::SetRotationZ(float degrees) {
  if (!std::isfinite(degrees)) return;
  float wrapped = std::fmod(degrees, 360.0f);
  if (wrapped < 0.0f) wrapped += 360.0f;
  // fmod of a tiny negative angle can round up to exactly 360.
  if (wrapped >= 360.0f) wrapped = 0.0f;
  rotationZ_ = wrapped;
}

}  // namespace velmora::engine
