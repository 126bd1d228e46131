#pragma once

#include "engine/Component.h"
#include "engine/Vector3.h"

namespace velmora::engine {

// Where a widget sits relative to its parent: local position, local scale and
// the rotation about the axis normal to the screen.
class Transform : public Component {
 public:
  const Vector3& GetLocalPosition() const { return position_; }
  void SetLocalPosition(const Vector3& position) { position_ = position; }
  const Vector3& GetLocalScale() const { return scale_; }
  void SetLocalScale(const Vector3& scale) { scale_ = scale; }

  // Degrees in [0, 360), so that endless turning keeps its precision.
  float GetRotationZ() const { return rotationZ_; }
  void SetRotationZ(float degrees);
  // Turns by `degrees` about the object's own z axis (negative: clockwise).
  void Rotate(float degrees) { SetRotationZ(rotationZ_ + degrees); }

 private:
  Vector3 position_ = Vector3::Zero();
  Vector3 scale_ = Vector3::One();
  float rotationZ_ = 0.0f;
};

}  // namespace velmora::engine
