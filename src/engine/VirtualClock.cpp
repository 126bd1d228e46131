/*
 * Drives the runtime by ticking it with a computed step, and measures spans in the runtime's own
 * unscaled time.
 */
#include "engine/VirtualClock.h"

#include "engine/FrameClock.h"
#include "engine/Runtime.h"

namespace velmora::engine {

// Evaluated for each tick, so a changed target frame rate applies from the next one.
double VirtualClock::FrameStep() const { return 1.0 / runtime_.Settings().TargetFrameRate(); }

void VirtualClock::RunFrames(int frames) {
  for (int i = 0; i < frames; ++i) runtime_.Tick(FrameStep());
}

void VirtualClock::Advance(double seconds) {
  const double end = runtime_.UnscaledTime() + seconds;
  while (runtime_.UnscaledTime() < end - kClockSpanEpsilon) runtime_.Tick(FrameStep());
}

bool VirtualClock::RunUntil(const std::function<bool()>& predicate, double limitSeconds) {
  const double end = runtime_.UnscaledTime() + limitSeconds;
  // Tested before the limit, so a predicate that already holds succeeds without a frame.
  while (!predicate()) {
    if (runtime_.UnscaledTime() >= end - kClockSpanEpsilon) return false;
    runtime_.Tick(FrameStep());
  }
  return true;
}

}  // namespace velmora::engine
