/*
 * Turns linear progress into eased progress with one closed formula per curve. Evaluate clamps its
 * input and settles both ends before the switch, so the formulas only handle values strictly
 * between 0 and 1. The InOut curves use one formula for each half, and the two meet at 0.5. All
 * bounce curves are built from OutBounce.
 */
#include "engine/Easing.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace velmora::engine {

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kBack = Easing::kBackOvershoot;
// About 2.595, a larger overshoot because each half of InOutBack is scaled down by 2.
constexpr double kBackInOut = kBack * 1.525;
// Multiplied by 10t, this gives the sine a period of 0.3 in t.
constexpr double kElastic = 2.0 * kPi / 3.0;
// Multiplied by 20t, this gives a period of 0.225 in t.
constexpr double kElasticInOut = 2.0 * kPi / 4.5;

// Four parabolic arcs, split at t of about 0.364, 0.727 and 0.909. Since n equals d squared, the
// first arc reaches exactly 1 at t = 1/d.
double OutBounce(double t) {
  constexpr double n = 7.5625;
  constexpr double d = 2.75;
  if (t < 1.0 / d) return n * t * t;
  if (t < 2.0 / d) {
    // Centres the arc on its lowest point. At either edge t is 0.5/d from it, so the value is 0.25
    // + 0.75 = 1 and joins its neighbours without a jump. The later arcs work alike, with 0.0625 +
    // 0.9375 and 0.015625 + 0.984375.
    t -= 1.5 / d;
    return n * t * t + 0.75;
  }
  if (t < 2.5 / d) {
    t -= 2.25 / d;
    return n * t * t + 0.9375;
  }
  t -= 2.625 / d;
  return n * t * t + 0.984375;
}

}  // namespace

double Easing::Evaluate(Ease ease, double t) {
  t = std::clamp(t, 0.0, 1.0);
  // The exponential and elastic curves only approach their ends, so the ends
  // are pinned: a finished tween lands exactly on its target.
  if (t == 0.0) return 0.0;
  if (t == 1.0) return 1.0;
  switch (ease) {
    case Ease::Linear:
      return t;
    case Ease::InSine:
      return 1.0 - std::cos(t * kPi / 2.0);
    case Ease::OutSine:
      return std::sin(t * kPi / 2.0);
    case Ease::InOutSine:
      return -(std::cos(kPi * t) - 1.0) / 2.0;
    case Ease::InQuad:
      return t * t;
    case Ease::OutQuad:
      return 1.0 - (1.0 - t) * (1.0 - t);
    case Ease::InOutQuad:
      // The second half mirrors the first: 0.25 gives 0.125 and 0.75 gives 0.875. The cubic,
      // quartic and quintic versions follow the same pattern.
      return t < 0.5 ? 2.0 * t * t : 1.0 - std::pow(-2.0 * t + 2.0, 2) / 2.0;
    case Ease::InCubic:
      return t * t * t;
    case Ease::OutCubic:
      return 1.0 - std::pow(1.0 - t, 3);
    case Ease::InOutCubic:
      return t < 0.5 ? 4.0 * t * t * t : 1.0 - std::pow(-2.0 * t + 2.0, 3) / 2.0;
    case Ease::InQuart:
      return std::pow(t, 4);
    case Ease::OutQuart:
      return 1.0 - std::pow(1.0 - t, 4);
    case Ease::InOutQuart:
      return t < 0.5 ? 8.0 * std::pow(t, 4) : 1.0 - std::pow(-2.0 * t + 2.0, 4) / 2.0;
    case Ease::InQuint:
      return std::pow(t, 5);
    case Ease::OutQuint:
      return 1.0 - std::pow(1.0 - t, 5);
    case Ease::InOutQuint:
      return t < 0.5 ? 16.0 * std::pow(t, 5) : 1.0 - std::pow(-2.0 * t + 2.0, 5) / 2.0;
    case Ease::InExpo:
      // Near 0 this tends to 2^-10, about 0.001, rather than 0, which is why the ends are settled
      // earlier.
      return std::pow(2.0, 10.0 * t - 10.0);
    case Ease::OutExpo:
      return 1.0 - std::pow(2.0, -10.0 * t);
    case Ease::InOutExpo:
      return t < 0.5 ? std::pow(2.0, 20.0 * t - 10.0) / 2.0
                     : (2.0 - std::pow(2.0, -20.0 * t + 10.0)) / 2.0;
    case Ease::InCirc:
      return 1.0 - std::sqrt(1.0 - t * t);
    case Ease::OutCirc:
      return std::sqrt(1.0 - (t - 1.0) * (t - 1.0));
    case Ease::InOutCirc:
      return t < 0.5 ? (1.0 - std::sqrt(1.0 - std::pow(2.0 * t, 2))) / 2.0
                     : (std::sqrt(1.0 - std::pow(-2.0 * t + 2.0, 2)) + 1.0) / 2.0;
    case Ease::InBack:
      // Negative while t is below about 0.63, with a low of about -0.1 near t = 0.42.
      return (kBack + 1.0) * t * t * t - kBack * t * t;
    case Ease::OutBack:
      return 1.0 + (kBack + 1.0) * std::pow(t - 1.0, 3) + kBack * std::pow(t - 1.0, 2);
    case Ease::InOutBack:
      return t < 0.5 ? (std::pow(2.0 * t, 2) * ((kBackInOut + 1.0) * 2.0 * t - kBackInOut)) / 2.0
                     : (std::pow(2.0 * t - 2.0, 2) *
                            ((kBackInOut + 1.0) * (t * 2.0 - 2.0) + kBackInOut) +
                        2.0) /
                           2.0;
    case Ease::InElastic:
      // The 10.75 offset puts the sine at -1 when t reaches 1, so the negated product ends on 1.
      return -std::pow(2.0, 10.0 * t - 10.0) * std::sin((t * 10.0 - 10.75) * kElastic);
    case Ease::OutElastic:
      return std::pow(2.0, -10.0 * t) * std::sin((t * 10.0 - 0.75) * kElastic) + 1.0;
    case Ease::InOutElastic:
      // At 0.5 the sine is -1 and the power is 1, so both halves give 0.5.
      return t < 0.5 ? -(std::pow(2.0, 20.0 * t - 10.0) *
                         std::sin((20.0 * t - 11.125) * kElasticInOut)) /
                           2.0
                     : (std::pow(2.0, -20.0 * t + 10.0) *
                        std::sin((20.0 * t - 11.125) * kElasticInOut)) /
                               2.0 +
                           1.0;
    case Ease::InBounce:
      return 1.0 - OutBounce(1.0 - t);
    case Ease::OutBounce:
      return OutBounce(t);
    case Ease::InOutBounce:
      // Each half runs a whole bounce at double speed and half height: at 0.25, OutBounce(0.5) is
      // 0.765625 and the result is about 0.117.
      return t < 0.5 ? (1.0 - OutBounce(1.0 - 2.0 * t)) / 2.0
                     : (1.0 + OutBounce(2.0 * t - 1.0)) / 2.0;
  }
  // Reached only by a value outside the enumeration, which is treated as linear.
  return t;
}

std::string_view Easing::Name(Ease ease) {
  // In the order of the enumeration.
  static constexpr std::array<std::string_view, 31> kNames = {
      "Linear",     "InSine",    "OutSine",    "InOutSine",    "InQuad",   "OutQuad",
      "InOutQuad",  "InCubic",   "OutCubic",   "InOutCubic",   "InQuart",  "OutQuart",
      "InOutQuart", "InQuint",   "OutQuint",   "InOutQuint",   "InExpo",   "OutExpo",
      "InOutExpo",  "InCirc",    "OutCirc",    "InOutCirc",    "InBack",   "OutBack",
      "InOutBack",  "InElastic", "OutElastic", "InOutElastic", "InBounce", "OutBounce",
      "InOutBounce"};
  // Inserting a curve before InOutBounce without growing the table fails to compile; the order of
  // the names isn't checked.
  static_assert(kNames.size() == static_cast<size_t>(Ease::InOutBounce) + 1);
  // A negative value converts to a huge index and so also yields "Unknown".
  const auto index = static_cast<size_t>(ease);
  return index < kNames.size() ? kNames[index] : "Unknown";
}

}  // namespace velmora::engine
