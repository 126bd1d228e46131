#pragma once

#include <string_view>

namespace velmora::engine {

// The usual easing curves. Every curve maps 0 to 0 and 1 to 1; the back and
// elastic curves overshoot in between.
enum class Ease {
  Linear,
  InSine,
  OutSine,
  InOutSine,
  InQuad,
  OutQuad,
  InOutQuad,
  InCubic,
  OutCubic,
  InOutCubic,
  InQuart,
  OutQuart,
  InOutQuart,
  InQuint,
  OutQuint,
  InOutQuint,
  InExpo,
  OutExpo,
  InOutExpo,
  InCirc,
  OutCirc,
  InOutCirc,
  InBack,
  OutBack,
  InOutBack,
  InElastic,
  OutElastic,
  InOutElastic,
  InBounce,
  OutBounce,
  InOutBounce,
};

class Easing {
 public:
  // The overshoot of the back curves.
  static constexpr double kBackOvershoot = 1.70158;

  // The eased progress at `t`, which is clamped to 0..1 first.
  static double Evaluate(Ease ease, double t);
  static std::string_view Name(Ease ease);
};

}  // namespace velmora::engine
