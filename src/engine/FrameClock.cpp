/*
 * Keeps the scaled and unscaled time of a runtime. BeginFrame moves both to the new frame,
 * TakeFixedStep then grants the due fixed steps one at a time, and PassBetweenFrames adds an
 * offset that the next BeginFrame clears.
 */
#include "engine/FrameClock.h"

#include <cmath>
#include <string>

#include "engine/Log.h"
#include "engine/MainThread.h"

namespace velmora::engine {

void FrameClock::BeginFrame(double deltaSeconds, double restedSeconds) {
  CheckMainThread();
  ++frame_;
  scaledSinceFrame_ = 0.0;
  unscaledSinceFrame_ = 0.0;
  if (restedSeconds > 0.0) {
    unscaledTime_ += restedSeconds;
    // With scale 1 and a fixed step of 0.02, a rest of 0.05 moves time_ by 0.05 but fixedTime_ by
    // 0.04, leaving 0.01 towards the next step.
    const double scaledRest = restedSeconds * timeScale_;
    time_ += scaledRest;
    // Whole steps, so that the fixed steps keep their phase.
    if (fixedDeltaTime_ > 0.0)
      fixedTime_ += std::floor(scaledRest / fixedDeltaTime_) * fixedDeltaTime_;
  }
  unscaledTime_ += deltaSeconds;
  deltaTime_ = deltaSeconds * timeScale_;
  time_ += deltaTime_;
  fixedStepsThisFrame_ = 0;
}

void FrameClock::PassBetweenFrames(double sinceFrameSeconds) {
  CheckMainThread();
  // Never back: a later batch between the same frames sees no earlier time.
  if (sinceFrameSeconds <= unscaledSinceFrame_) return;
  unscaledSinceFrame_ = sinceFrameSeconds;
  scaledSinceFrame_ = sinceFrameSeconds * timeScale_;
}

bool FrameClock::TakeFixedStep() {
  CheckMainThread();
  if (fixedDeltaTime_ <= 0.0) return false;
  if (fixedTime_ + fixedDeltaTime_ > time_ + kTimeEpsilon) return false;
  // Tested after the due check, so a frame with exactly the maximum number of steps drops nothing
  // and logs nothing.
  if (fixedStepsThisFrame_ == kMaxFixedStepsPerFrame) {
    const auto dropped =
        static_cast<long long>(std::floor((time_ - fixedTime_) / fixedDeltaTime_ + kTimeEpsilon));
    Log::Warning("A long frame ran " + std::to_string(kMaxFixedStepsPerFrame) +
                 " fixed steps, the most per frame, and dropped " + std::to_string(dropped) +
                 " more");
    // Gives up the backlog, so later frames do not try to catch up.
    fixedTime_ = time_;
    return false;
  }
  fixedTime_ += fixedDeltaTime_;
  ++fixedStepsThisFrame_;
  return true;
}

}  // namespace velmora::engine
