#include "engine/Slider.h"

#include <algorithm>
#include <cmath>

namespace velmora::engine {

void Slider::SetMinValue(float min) {
  min_ = min;
  Apply(value_);
}

void Slider::SetMaxValue(float max) {
  max_ = max;
  Apply(value_);
}

void Slider::SetValue(float value) { Apply(value); }

void Slider::AddListener(Listener listener) {
  if (listener) listeners_.push_back(std::move(listener));
}

void Slider::Apply(float value) {
  // Bounds set in either order still make a range; NaN keeps the old value.
  if (std::isnan(value)) return;
  const float low = std::min(min_, max_);
  const float high = std::max(min_, max_);
  const float clamped = std::clamp(value, low, high);
  if (clamped == value_) return;
  value_ = clamped;
  const std::vector<Listener> listeners = listeners_;
  for (const Listener& listener : listeners) listener(value_);
}

}  // namespace velmora::engine
