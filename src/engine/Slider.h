#pragma once

#include <functional>
#include <vector>

#include "engine/Component.h"

namespace velmora::engine {

// A slider widget: a value kept within its minimum and maximum.
class Slider : public Component {
 public:
  using Listener = std::function<void(float value)>;

  float GetMinValue() const { return min_; }
  float GetMaxValue() const { return max_; }
  float GetValue() const { return value_; }
  // Changing a bound clamps the value into the new range.
  void SetMinValue(float min);
  void SetMaxValue(float max);
  // Clamped into the range; listeners hear of actual changes only.
  void SetValue(float value);

  void AddListener(Listener listener);

 private:
  void Apply(float value);

  float min_ = 0.0f;
  float max_ = 1.0f;
  float value_ = 0.0f;
  std::vector<Listener> listeners_;
};

}  // namespace velmora::engine
