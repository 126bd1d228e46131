/*
 * Checks the easing curves by calling Easing::Evaluate and Easing::Name and comparing the results
 * with values worked out by hand. The broad tests walk the whole enum through AllCurves, while the
 * others name the curves they apply to. Together they pin the end points, some inner points, the
 * symmetry between in and out curves, the overshoot and the steady rise. SCOPED_TRACE or a
 * streamed name tells which curve failed.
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

std::vector<Ease> AllCurves() {
  std::vector<Ease> curves;
  // The casts rely on the enumerators being contiguous with Linear first and InOutBounce last. A
  // curve added after InOutBounce would be skipped by the tests that use this list.
  for (int i = static_cast<int>(Ease::Linear); i <= static_cast<int>(Ease::InOutBounce); ++i) {
    curves.push_back(static_cast<Ease>(i));
  }
  return curves;
}

TEST(EasingTest, EveryCurveStartsAtZeroEndsAtOneAndClampsItsInput) {
  for (Ease ease : AllCurves()) {
    SCOPED_TRACE(Easing::Name(ease));
    // Compared exactly, not within a tolerance: an animation has to land on its start and end
    // values without a rounding remainder.
    EXPECT_EQ(Easing::Evaluate(ease, 0.0), 0.0);
    EXPECT_EQ(Easing::Evaluate(ease, 1.0), 1.0);
    EXPECT_EQ(Easing::Evaluate(ease, -0.5), 0.0);
    EXPECT_EQ(Easing::Evaluate(ease, 2.0), 1.0);
  }
}

TEST(EasingTest, NamesFollowTheCurves) {
  std::set<std::string_view> names;
  for (Ease ease : AllCurves()) names.insert(Easing::Name(ease));
  // The set drops duplicates, so equal sizes mean that no two curves share a name.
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
  // The exponential rows follow 2^(10t - 10): t = 0.5 gives 2^-5 = 1/32 and t = 0.1 gives 2^-9 =
  // 1/512. Each out value is one minus the in value at 1 - t.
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
  for (int i = 0; i <= 10000; ++i) {
    // The grid is fine enough to hit the extremes closely. InBack is lowest near t = 0.42, where
    // the cubic gives about -0.1, and OutBack mirrors that to about 1.1.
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
      // At t = 0.1, for example, the out curve is held against the in curve at 0.9.
      EXPECT_NEAR(Easing::Evaluate(out, t), 1.0 - Easing::Evaluate(in, 1.0 - t), 1e-9) << t;
    }
  }
}

TEST(EasingTest, InOutCurvesPassTheMiddleAndCurvesWithoutOvershootNeverFall) {
  const Ease inOut[] = {Ease::InOutSine,  Ease::InOutQuad,  Ease::InOutCubic,
                        Ease::InOutQuart, Ease::InOutQuint, Ease::InOutExpo,
                        Ease::InOutCirc,  Ease::InOutBack,  Ease::InOutBounce};
  for (Ease ease : inOut) {
    EXPECT_NEAR(Easing::Evaluate(ease, 0.5), 0.5, 1e-9) << Easing::Name(ease);
  }
  // Back, elastic and bounce curves are left out because they move backwards on the way.
  const Ease monotonic[] = {Ease::Linear,  Ease::InSine,    Ease::OutSine,   Ease::InQuad,
                            Ease::OutQuad, Ease::InOutQuad, Ease::InCubic,   Ease::OutCubic,
                            Ease::InExpo,  Ease::OutExpo,   Ease::InOutExpo, Ease::InCirc,
                            Ease::OutCirc, Ease::InOutCirc};
  for (Ease ease : monotonic) {
    double previous = 0.0;
    for (int i = 1; i <= 1000; ++i) {
      const double value = Easing::Evaluate(ease, i / 1000.0);
      ASSERT_GE(value, previous) << Easing::Name(ease) << " at " << i / 1000.0;
      previous = value;
    }
  }
}

}  // namespace
}  // namespace velmora::engine
