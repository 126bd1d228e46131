/*
 * Turns linear progress into eased progress through a table of curve functions indexed by Ease.
 * Evaluate clamps its input, answers both ends itself and passes the rest on, so a curve sees only
 * values strictly between 0 and 1. The table and the enumeration must keep the same order, or an
 * Ease would silently get another curve and name.
 */
#include "engine/Easing.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <string_view>

namespace velmora::engine {

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kBack = Easing::kBackOvershoot;
// About 2.595. Each half of the in-out curve is scaled to half the height, so it needs a larger
// constant to overshoot by the same 0.1 or so.
constexpr double kBackInOut = kBack * 1.525;
// The sine's argument grows by 10 per unit of t, so one swing lasts 0.3 of the tween; the in-out
// form uses 20 and 4.5, which gives 0.225.
constexpr double kElastic = 2.0 * kPi / 3.0;
constexpr double kElasticInOut = 2.0 * kPi / 4.5;

// Four parabolas of the same steepness, each shifted to its own low point and raised so that
// neighbours meet at 1. For t = 0.5 the second applies: t becomes about -0.0455, and 7.5625 * t *
// t + 0.75 gives 0.765625.
double OutBounce(double t) {
  constexpr double n = 7.5625;
  constexpr double d = 2.75;
  if (t < 1.0 / d) return n * t * t;
  if (t < 2.0 / d) {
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

struct Curve {
  std::string_view name;
  double (*at)(double t);  // for t strictly between 0 and 1
};

// In the order of the enumeration.
constexpr std::array<Curve, 31> kCurves = {{
    {"Linear", [](double t) { return t; }},
    {"InSine", [](double t) { return 1.0 - std::cos(t * kPi / 2.0); }},
    {"OutSine", [](double t) { return std::sin(t * kPi / 2.0); }},
    {"InOutSine", [](double t) { return -(std::cos(kPi * t) - 1.0) / 2.0; }},
    {"InQuad", [](double t) { return t * t; }},
    {"OutQuad", [](double t) { return 1.0 - (1.0 - t) * (1.0 - t); }},
    {"InOutQuad",
     [](double t) { return t < 0.5 ? 2.0 * t * t : 1.0 - std::pow(-2.0 * t + 2.0, 2) / 2.0; }},
    {"InCubic", [](double t) { return t * t * t; }},
    {"OutCubic", [](double t) { return 1.0 - std::pow(1.0 - t, 3); }},
    {"InOutCubic",
     [](double t) { return t < 0.5 ? 4.0 * t * t * t : 1.0 - std::pow(-2.0 * t + 2.0, 3) / 2.0; }},
    {"InQuart", [](double t) { return std::pow(t, 4); }},
    {"OutQuart", [](double t) { return 1.0 - std::pow(1.0 - t, 4); }},
    {"InOutQuart",
     [](double t) {
       // The in-out curves join two mirrored halves at 0.5: here 0.25 gives 0.03125 and 0.75 gives
       // 0.96875.
       return t < 0.5 ? 8.0 * std::pow(t, 4) : 1.0 - std::pow(-2.0 * t + 2.0, 4) / 2.0;
     }},
    {"InQuint", [](double t) { return std::pow(t, 5); }},
    {"OutQuint", [](double t) { return 1.0 - std::pow(1.0 - t, 5); }},
    {"InOutQuint",
     [](double t) {
       return t < 0.5 ? 16.0 * std::pow(t, 5) : 1.0 - std::pow(-2.0 * t + 2.0, 5) / 2.0;
     }},
    {"InExpo", [](double t) { return std::pow(2.0, 10.0 * t - 10.0); }},
    {"OutExpo", [](double t) { return 1.0 - std::pow(2.0, -10.0 * t); }},
    {"InOutExpo",
     [](double t) {
       return t < 0.5 ? std::pow(2.0, 20.0 * t - 10.0) / 2.0
                      : (2.0 - std::pow(2.0, -20.0 * t + 10.0)) / 2.0;
     }},
    {"InCirc", [](double t) { return 1.0 - std::sqrt(1.0 - t * t); }},
    {"OutCirc", [](double t) { return std::sqrt(1.0 - (t - 1.0) * (t - 1.0)); }},
    {"InOutCirc",
     [](double t) {
       return t < 0.5 ? (1.0 - std::sqrt(1.0 - std::pow(2.0 * t, 2))) / 2.0
                      : (std::sqrt(1.0 - std::pow(-2.0 * t + 2.0, 2)) + 1.0) / 2.0;
     }},
    {"InBack", [](double t) { return (kBack + 1.0) * t * t * t - kBack * t * t; }},
    {"OutBack",
     [](double t) {
       // Passes the target before settling: t = 0.5 already gives about 1.088.
       return 1.0 + (kBack + 1.0) * std::pow(t - 1.0, 3) + kBack * std::pow(t - 1.0, 2);
     }},
    {"InOutBack",
     [](double t) {
       return t < 0.5 ? (std::pow(2.0 * t, 2) * ((kBackInOut + 1.0) * 2.0 * t - kBackInOut)) / 2.0
                      : (std::pow(2.0 * t - 2.0, 2) *
                             ((kBackInOut + 1.0) * (t * 2.0 - 2.0) + kBackInOut) +
                         2.0) /
                            2.0;
     }},
    {"InElastic",
     [](double t) {
       return -std::pow(2.0, 10.0 * t - 10.0) * std::sin((t * 10.0 - 10.75) * kElastic);
     }},
    {"OutElastic",
     [](double t) {
       // A decaying sine around 1: at t = 0.15 the sine peaks and the result is about 1.354.
       return std::pow(2.0, -10.0 * t) * std::sin((t * 10.0 - 0.75) * kElastic) + 1.0;
     }},
    {"InOutElastic",
     [](double t) {
       return t < 0.5 ? -(std::pow(2.0, 20.0 * t - 10.0) *
                          std::sin((20.0 * t - 11.125) * kElasticInOut)) /
                            2.0
                      : (std::pow(2.0, -20.0 * t + 10.0) *
                         std::sin((20.0 * t - 11.125) * kElasticInOut)) /
                                2.0 +
                            1.0;
     }},
    {"InBounce", [](double t) { return 1.0 - OutBounce(1.0 - t); }},
    {"OutBounce", [](double t) { return OutBounce(t); }},
    {"InOutBounce",
     [](double t) {
       // Each half runs OutBounce over its full range at half height; t = 0.25 gives (1 -
       // 0.765625) / 2, about 0.117.
       return t < 0.5 ? (1.0 - OutBounce(1.0 - 2.0 * t)) / 2.0
                      : (1.0 + OutBounce(2.0 * t - 1.0)) / 2.0;
     }},
}};
// Catches a missing or extra entry, but not two entries in the wrong order.
static_assert(kCurves.size() == static_cast<size_t>(Ease::InOutBounce) + 1);

}  // namespace

double Easing::Evaluate(Ease ease, double t) {
  t = std::clamp(t, 0.0, 1.0);
  // The exponential and elastic curves only approach their ends, so the ends
  // are pinned: a finished tween lands exactly on its target.
  if (t == 0.0) return 0.0;
  // Without this, OutExpo would end at 1 - 2^-10, about 0.99902.
  if (t == 1.0) return 1.0;
  const auto index = static_cast<size_t>(ease);
  // A negative value becomes a huge index in the cast, so this one comparison covers both sides;
  // an unknown Ease falls back to linear.
  return index < kCurves.size() ? kCurves[index].at(t) : t;
}

std::string_view Easing::Name(Ease ease) {
  const auto index = static_cast<size_t>(ease);
  return index < kCurves.size() ? kCurves[index].name : "Unknown";
}

}  // namespace velmora::engine
