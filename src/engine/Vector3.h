#pragma once

namespace velmora::engine {

// A position, scale or direction in the screen's space.
struct Vector3 {
  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;
  bool operator==(const Vector3&) const = default;

  static constexpr Vector3 Zero() { return {0.0f, 0.0f, 0.0f}; }
  static constexpr Vector3 One() { return {1.0f, 1.0f, 1.0f}; }
  // The point `t` of the way from `from` to `to`; `t` may overshoot 0..1.
  static constexpr Vector3 Lerp(const Vector3& from, const Vector3& to, double t) {
    return {static_cast<float>(from.x + (to.x - from.x) * t),
            static_cast<float>(from.y + (to.y - from.y) * t),
            static_cast<float>(from.z + (to.z - from.z) * t)};
  }
};

}  // namespace velmora::engine
