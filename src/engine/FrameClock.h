#pragma once

#include <limits>

namespace velmora::engine {

// Frame times are sums of double steps that do not add up exactly (sixty
// steps of 1/60 miss 1.0), so a time within kTimeEpsilon of a due time counts
// as reached: fixed steps, timed invocations, routine waits and tweens all
// compare with it. The virtual clock, deciding whether the span a test asked
// it to run is covered, uses the much smaller kClockSpanEpsilon: it only has
// to absorb that rounding, and a microsecond would take a short remainder as
// covered and skip a frame the test asked for.
inline constexpr double kTimeEpsilon = 1e-6;
inline constexpr double kClockSpanEpsilon = 1e-9;

// When a part of the frame next has work of its own, as an unscaled runtime
// time (Runtime::NextFrameWork): at the next frame, at a time, or not at all
// until something else happens. The real clock rests while nothing is due.
inline constexpr double kWorkNextFrame = -std::numeric_limits<double>::infinity();
inline constexpr double kNoWorkDue = std::numeric_limits<double>::infinity();

// The time of one runtime: scaled and unscaled seconds since start, the
// frame's scaled delta, the frame count, the time scale, and the fixed step
// with the time the fixed steps have reached. A frame runs at most
// kMaxFixedStepsPerFrame fixed steps; a longer frame drops the rest with a
// warning rather than stalling. Checks it runs on the main thread.
class FrameClock {
 public:
  static constexpr int kMaxFixedStepsPerFrame = 10;

  // Starts the next frame, `deltaSeconds` of unscaled time after the last
  // frame's own span, and `restedSeconds` more in which nothing was due: that
  // time passes on both clocks, and the fixed steps it spans are not run.
  void BeginFrame(double deltaSeconds, double restedSeconds = 0.0);
  // Work run between frames sees the time `sinceFrameSeconds` of unscaled
  // time after this frame began, until the next frame begins; the frame's
  // delta, count and fixed steps stay as they are.
  void PassBetweenFrames(double sinceFrameSeconds);

  // Scaled seconds since start: the frame's time, or later between frames.
  double Time() const { return time_ + scaledSinceFrame_; }
  double UnscaledTime() const { return unscaledTime_ + unscaledSinceFrame_; }
  double DeltaTime() const { return deltaTime_; }  // of this frame, scaled
  unsigned long long FrameCount() const { return frame_; }
  double TimeScale() const { return timeScale_; }
  void SetTimeScale(double scale) { timeScale_ = scale; }
  double FixedDeltaTime() const { return fixedDeltaTime_; }
  void SetFixedDeltaTime(double seconds) { fixedDeltaTime_ = seconds; }

  // Whether one more fixed step is due at this frame's time; when it is, the
  // fixed time moves on by one step. Never with a non-positive fixed delta.
  bool TakeFixedStep();

 private:
  double time_ = 0.0;
  double unscaledTime_ = 0.0;
  double deltaTime_ = 0.0;
  double timeScale_ = 1.0;
  double fixedDeltaTime_ = 0.02;
  double fixedTime_ = 0.0;
  double scaledSinceFrame_ = 0.0;
  double unscaledSinceFrame_ = 0.0;
  int fixedStepsThisFrame_ = 0;
  unsigned long long frame_ = 0;
};

}  // namespace velmora::engine
