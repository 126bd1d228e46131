#include <gtest/gtest.h>

#include <vector>

#include "engine/FrameClock.h"
#include "support/LogCapture.h"

namespace velmora::engine {
namespace {

int FixedStepsTaken(FrameClock& clock) {
  int steps = 0;
  while (clock.TakeFixedStep()) ++steps;
  return steps;
}

TEST(FrameClockTest, TheTimeScaleScalesTheDeltaAndTheTimeButNotTheUnscaledTime) {
  FrameClock clock;
  clock.BeginFrame(0.5);
  clock.SetTimeScale(0.25);
  clock.BeginFrame(0.5);
  EXPECT_EQ(clock.FrameCount(), 2u);
  EXPECT_DOUBLE_EQ(clock.DeltaTime(), 0.125);
  EXPECT_DOUBLE_EQ(clock.Time(), 0.625);
  EXPECT_DOUBLE_EQ(clock.UnscaledTime(), 1.0);
}

// Sixty frames of 1/60 s sum to a little less than one second: the fiftieth
// fixed step of 0.02 s is due all the same, within the tolerance, and a step
// further away than the tolerance is not.
TEST(FrameClockTest, AFixedStepWithinTheToleranceOfTheTimeIsDue) {
  struct Case {
    double frame;    // each frame's unscaled delta
    int frames;      // frames run
    double fixed;    // fixed delta
    int totalSteps;  // fixed steps taken over all the frames
  };
  const std::vector<Case> cases = {
      {1.0 / 60, 60, 0.02, 50},
      {0.02 - kTimeEpsilon / 2, 1, 0.02, 1},
      {0.02 - kTimeEpsilon * 2, 1, 0.02, 0},
      {0.01, 4, 0.0, 0},  // no fixed steps without a positive fixed delta
      {0.01, 4, -1.0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.frame);
    FrameClock clock;
    clock.SetFixedDeltaTime(c.fixed);
    int steps = 0;
    for (int i = 0; i < c.frames; ++i) {
      clock.BeginFrame(c.frame);
      steps += FixedStepsTaken(clock);
    }
    EXPECT_EQ(steps, c.totalSteps);
  }
}

TEST(FrameClockTest, ALongFrameTakesTheMostFixedStepsAndThenCatchesUp) {
  velmora::testing::LogCapture log;
  FrameClock clock;
  clock.SetFixedDeltaTime(0.1);
  clock.BeginFrame(2.0);  // twenty steps due
  EXPECT_EQ(FixedStepsTaken(clock), FrameClock::kMaxFixedStepsPerFrame);
  EXPECT_FALSE(clock.TakeFixedStep());  // the dropped ones stay dropped
  EXPECT_EQ(log.Lines(), (std::vector<std::string>{"A long frame ran 10 fixed steps, the most "
                                                   "per frame, and dropped 10 more"}));
  clock.BeginFrame(0.1);
  EXPECT_EQ(FixedStepsTaken(clock), 1);
}

// Time rested while nothing was due passes on both clocks without running the
// fixed steps it spans: no catching up and no warning, and the steps keep
// their phase. The frame's own delta stays its own.
TEST(FrameClockTest, ARestPassesOnBothClocksAndSkipsTheFixedStepsItSpans) {
  velmora::testing::LogCapture log;
  FrameClock clock;
  // Steps and spans that binary fractions hold exactly.
  clock.SetFixedDeltaTime(0.125);
  clock.SetTimeScale(2.0);
  clock.BeginFrame(0.03125);  // scaled 0.0625: no step yet
  EXPECT_EQ(FixedStepsTaken(clock), 0);
  clock.BeginFrame(0.03125, 30.0);  // 60 scaled seconds rested, then the frame's own 0.0625
  EXPECT_DOUBLE_EQ(clock.UnscaledTime(), 30.0625);
  EXPECT_DOUBLE_EQ(clock.Time(), 60.125);
  EXPECT_DOUBLE_EQ(clock.DeltaTime(), 0.0625);
  // The step the frame's own span completes, and no more.
  EXPECT_EQ(FixedStepsTaken(clock), 1);
  clock.BeginFrame(0.03125);
  EXPECT_EQ(FixedStepsTaken(clock), 0);
  clock.BeginFrame(0.03125);
  EXPECT_EQ(FixedStepsTaken(clock), 1);  // every 0.125 scaled, as before the rest
  EXPECT_TRUE(log.Lines().empty());
}

// Work between frames sees the time passed since the frame began, scaled
// like the frame's own, never earlier than a batch before it; the next frame
// counts its delta from the frame before, not from the time between.
TEST(FrameClockTest, TimeBetweenFramesGoesOnAndTheNextFrameStartsFromTheFrameBefore) {
  struct Case {
    double scale;
    std::vector<double> between;  // the times since the frame, in the order passed
    double time;                  // scaled time seen after them
    double unscaledSince;         // unscaled time seen after them, less the frame's
  };
  const std::vector<Case> cases = {
      {1.0, {0.004}, 1.004, 0.004},
      {0.5, {0.004}, 1.002, 0.004},
      {1.0, {0.004, 0.002}, 1.004, 0.004},
      {1.0, {0.002, 0.006}, 1.006, 0.006},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scale);
    FrameClock clock;
    clock.SetTimeScale(c.scale);
    clock.SetFixedDeltaTime(0.5);
    clock.BeginFrame(1.0 / c.scale);  // scaled time 1.0
    while (clock.TakeFixedStep()) {
    }
    const double frameDelta = clock.DeltaTime();
    for (double since : c.between) clock.PassBetweenFrames(since);
    EXPECT_DOUBLE_EQ(clock.Time(), c.time);
    EXPECT_DOUBLE_EQ(clock.UnscaledTime(), 1.0 / c.scale + c.unscaledSince);
    EXPECT_DOUBLE_EQ(clock.DeltaTime(), frameDelta);
    EXPECT_EQ(clock.FrameCount(), 1u);
    EXPECT_FALSE(clock.TakeFixedStep());  // no fixed step is due between frames

    clock.BeginFrame(0.01);
    EXPECT_DOUBLE_EQ(clock.Time(), 1.0 + 0.01 * c.scale);
    EXPECT_DOUBLE_EQ(clock.UnscaledTime(), 1.0 / c.scale + 0.01);
  }
}

}  // namespace
}  // namespace velmora::engine
