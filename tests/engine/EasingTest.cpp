/*
 * Checks the easing curves from several sides: exact end points, distinct names, known values,
 * symmetry between in and out curves, and steady rise. AllCurves feeds the checks that must hold
 * for the whole range of the enum, while hand-written tables pin single values. The last test
 * compares its table's coverage with AllCurves, so the two have to grow together.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/Easing.h"

namespace velmora::engine {
namespace {

// Walks the enum by number, so it relies on the values being consecutive, with Linear first and
// InOutBounce last. A curve placed outside that range would escape the tests that use this list.
std::vector<Ease> AllCurves() {
  std::vector<Ease> curves;
  for (int i = static_cast<int>(Ease::Linear); i <= static_cast<int>(Ease::InOutBounce); ++i) {
    curves.push_back(static_cast<Ease>(i));
  }
  return curves;
}

TEST(EasingTest, EveryCurveStartsAtZeroEndsAtOneAndClampsItsInput) {
  for (Ease ease : AllCurves()) {
    SCOPED_TRACE(Easing::Name(ease));
    // The ends are compared exactly, not nearly. The bare formula for InExpo, 2^(10(t - 1)), gives
    // 1/1024 at 0, so a curve like that has to treat its ends apart.
    EXPECT_EQ(Easing::Evaluate(ease, 0.0), 0.0);
    EXPECT_EQ(Easing::Evaluate(ease, 1.0), 1.0);
    EXPECT_EQ(Easing::Evaluate(ease, -0.5), 0.0);
    EXPECT_EQ(Easing::Evaluate(ease, 2.0), 1.0);
  }
}

TEST(EasingTest, NamesFollowTheCurves) {
  std::set<std::string_view> names;
  for (Ease ease : AllCurves()) names.insert(Easing::Name(ease));
  // A set drops duplicates, so equal sizes mean that no two curves share a name.
  EXPECT_EQ(names.size(), AllCurves().size());
  EXPECT_FALSE(names.contains("Unknown"));
  EXPECT_EQ(Easing::Name(Ease::Linear), "Linear");
  EXPECT_EQ(Easing::Name(Ease::InExpo), "InExpo");
  EXPECT_EQ(Easing::Name(Ease::InOutBounce), "InOutBounce");
}

TEST(EasingTest, KnownPointsOfTheCurvesTheDialogsUse) {
  struct Case {
    Ease ease;
    double t;
    double expected;
  };
  // The exponential rows follow 2^(10(t - 1)): at 0.1 that is 2^-9 = 1/512, and OutExpo at 0.9 is
  // one minus it. InBack at 0.5 comes to about -0.0877, so a result below zero is expected here.
  const Case cases[] = {
      {Ease::Linear, 0.25, 0.25},
      {Ease::Linear, 0.5, 0.5},
      // (s + 1) t^3 - s t^2 with s = 1.70158
      {Ease::InBack, 0.5, 2.70158 * 0.125 - 1.70158 * 0.25},
      {Ease::OutBack, 0.5, 1.0 - 2.70158 * 0.125 + 1.70158 * 0.25},
      {Ease::InExpo, 0.5, 1.0 / 32.0},
      {Ease::OutExpo, 0.5, 1.0 - 1.0 / 32.0},
      {Ease::InExpo, 0.1, 1.0 / 512.0},
      {Ease::OutExpo, 0.9, 1.0 - 1.0 / 512.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(Easing::Name(c.ease)) + " at " + std::to_string(c.t));
    EXPECT_NEAR(Easing::Evaluate(c.ease, c.t), c.expected, 1e-12);
  }
}

TEST(EasingTest, BackCurvesOvershootByTheUsualTenPercent) {
  double lowest = 1.0;
  double highest = 0.0;
  // The extremes lie between round values of t, InBack's near 0.42 and OutBack's near 0.58, hence
  // the fine sampling.
  for (int i = 0; i <= 10000; ++i) {
    const double t = i / 10000.0;
    lowest = std::min(lowest, Easing::Evaluate(Ease::InBack, t));
    highest = std::max(highest, Easing::Evaluate(Ease::OutBack, t));
  }
  EXPECT_NEAR(lowest, -0.1, 1e-3);
  EXPECT_NEAR(highest, 1.1, 1e-3);
}

TEST(EasingTest, OutCurvesMirrorTheirInCurves) {
  const std::pair<Ease, Ease> pairs[] = {
      {Ease::InSine, Ease::OutSine},       {Ease::InQuad, Ease::OutQuad},
      {Ease::InCubic, Ease::OutCubic},     {Ease::InQuart, Ease::OutQuart},
      {Ease::InQuint, Ease::OutQuint},     {Ease::InExpo, Ease::OutExpo},
      {Ease::InCirc, Ease::OutCirc},       {Ease::InBack, Ease::OutBack},
      {Ease::InElastic, Ease::OutElastic}, {Ease::InBounce, Ease::OutBounce},
  };
  for (const auto& [in, out] : pairs) {
    SCOPED_TRACE(Easing::Name(out));
    for (double t : {0.1, 0.3, 0.5, 0.7, 0.9}) {
      // For example OutQuad at 0.3 is 1 - 0.7 * 0.7 = 0.51. The tolerance leaves room for
      // rounding, as the two sides may be computed along different paths.
      EXPECT_NEAR(Easing::Evaluate(out, t), 1.0 - Easing::Evaluate(in, 1.0 - t), 1e-9) << t;
    }
  }
}

TEST(EasingTest, InOutCurvesPassTheMiddleAndCurvesWithoutOvershootNeverFall) {
  const Ease inOut[] = {Ease::InOutSine,  Ease::InOutQuad,  Ease::InOutCubic,
                        Ease::InOutQuart, Ease::InOutQuint, Ease::InOutExpo,
                        Ease::InOutCirc,  Ease::InOutBack,  Ease::InOutBounce};
  for (Ease ease : inOut) {
    // The two halves of an in-out curve meet here, so a wrong scale or offset in either half tends
    // to show as a miss at 0.5.
    EXPECT_NEAR(Easing::Evaluate(ease, 0.5), 0.5, 1e-9) << Easing::Name(ease);
  }
  // Back, elastic and bounce curves turn back on their way and cannot be listed here.
  const Ease monotonic[] = {Ease::Linear,  Ease::InSine,    Ease::OutSine,   Ease::InQuad,
                            Ease::OutQuad, Ease::InOutQuad, Ease::InCubic,   Ease::OutCubic,
                            Ease::InExpo,  Ease::OutExpo,   Ease::InOutExpo, Ease::InCirc,
                            Ease::OutCirc, Ease::InOutCirc};
  for (Ease ease : monotonic) {
    // Zero is the value at t = 0, so the loop can start at 1 and its first sample is also checked
    // against falling below the start.
    double previous = 0.0;
    for (int i = 1; i <= 1000; ++i) {
      const double value = Easing::Evaluate(ease, i / 1000.0);
      // Stops at the first fall, since one broken curve could otherwise report hundreds of
      // failures.
      ASSERT_GE(value, previous) << Easing::Name(ease) << " at " << i / 1000.0;
      previous = value;
    }
  }
}

// Each curve at two points, worked out from its in-curve (out: 1 - in(1 - t);
// in-out: the in-curve on each half, sine, back and elastic from their own
// formulas), so a curve filed under another's name fails.
TEST(EasingTest, EachCurveHasItsOwnValuesInBetween) {
  // One point lies in each half, so both branches of an in-out curve are reached.
  struct Point {
    Ease ease;
    double at03;
    double at08;
  };
  // InOutQuad shows the halves: at 0.3 it is (0.6 * 0.6) / 2 = 0.18, and at 0.8 it is 1 - (0.4 *
  // 0.4) / 2 = 0.92.
  const Point points[] = {
      {Ease::Linear, 0.3, 0.8},
      {Ease::InSine, 0.1089934758116321, 0.6909830056250525},
      {Ease::OutSine, 0.45399049973954675, 0.9510565162951536},
      {Ease::InOutSine, 0.20610737385376343, 0.9045084971874737},
      {Ease::InQuad, 0.09, 0.64},
      {Ease::OutQuad, 0.51, 0.96},
      {Ease::InOutQuad, 0.18, 0.92},
      {Ease::InCubic, 0.027, 0.512},
      {Ease::OutCubic, 0.657, 0.992},
      {Ease::InOutCubic, 0.108, 0.968},
      {Ease::InQuart, 0.0081, 0.4096},
      {Ease::OutQuart, 0.7599, 0.9984},
      {Ease::InOutQuart, 0.0648, 0.9872},
      {Ease::InQuint, 0.00243, 0.32768},
      {Ease::OutQuint, 0.83193, 0.99968},
      {Ease::InOutQuint, 0.03888, 0.99488},
      {Ease::InExpo, 0.0078125, 0.25},
      {Ease::OutExpo, 0.875, 0.99609375},
      {Ease::InOutExpo, 0.03125, 0.9921875},
      {Ease::InCirc, 0.04606079858305434, 0.4},
      {Ease::OutCirc, 0.714142842854285, 0.9797958971132712},
      {Ease::InOutCirc, 0.1, 0.958257569495584},
      {Ease::InBack, -0.08019954, 0.29419776},
      {Ease::OutBack, 0.90713226, 1.04645056},
      {Ease::InOutBack, -0.078833484, 1.092555656},
      {Ease::InElastic, -0.00390625, -0.125},
      {Ease::OutElastic, 0.875, 1.001953125},
      {Ease::InOutElastic, 0.023938888847468056, 1.00390625},
      {Ease::InBounce, 0.069375, 0.6975},
      {Ease::OutBounce, 0.680625, 0.94},
      {Ease::InOutBounce, 0.045, 0.88625},
  };
  // Collects distinct curves, so a row entered twice cannot make up for a missing one in the count
  // below.
  std::set<Ease> covered;
  for (const Point& p : points) {
    covered.insert(p.ease);
    EXPECT_NEAR(Easing::Evaluate(p.ease, 0.3), p.at03, 1e-9) << Easing::Name(p.ease);
    EXPECT_NEAR(Easing::Evaluate(p.ease, 0.8), p.at08, 1e-9) << Easing::Name(p.ease);
  }
  EXPECT_EQ(covered.size(), AllCurves().size());
}

}  // namespace
}  // namespace velmora::engine
