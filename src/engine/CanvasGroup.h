#pragma once

#include "engine/Component.h"

namespace velmora::engine {

// A group of widgets under one object whose opacity applies to all of them.
class CanvasGroup : public Component {
 public:
  float GetAlpha() const { return alpha_; }
  // Clamped to 0..1, so a curve that overshoots never leaves the range.
  void SetAlpha(float alpha);

 private:
  float alpha_ = 1.0f;
};

}  // namespace velmora::engine
