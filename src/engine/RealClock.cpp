#include "engine/RealClock.h"

#include <algorithm>
#include <chrono>

#include "engine/Runtime.h"

namespace velmora::engine {

namespace {
// A frame that took longer (a blocking extraction) counts as this much game
// time, so timers do not all fire at once afterwards.
constexpr double kMaxDeltaSeconds = 1.0 / 3.0;

using Clock = std::chrono::steady_clock;

double SecondsBetween(Clock::time_point from, Clock::time_point to) {
  return std::min(std::chrono::duration<double>(to - from).count(), kMaxDeltaSeconds);
}
}  // namespace

bool RealClock::Running() const { return !stop_.load() && !runtime_.QuitRequested(); }

unsigned long long RealClock::Run() {
  auto last = Clock::now();
  auto next = last;
  unsigned long long frames = 0;
  while (Running()) {
    const auto now = Clock::now();
    const double delta = SecondsBetween(last, now);
    last = now;
    runtime_.Tick(delta);
    ++frames;
    const auto period = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(1.0 / runtime_.Settings().TargetFrameRate()));
    next += period;
    const auto after = Clock::now();
    if (next < after) next = after;
    // Until the next frame is due, posted work runs as it arrives.
    while (Running() && runtime_.WaitForPostedWork(next)) {
      runtime_.RunPostedBetweenFrames(SecondsBetween(last, Clock::now()));
    }
  }
  return frames;
}

void RealClock::Stop() {
  stop_.store(true);
  runtime_.Wake();
}

}  // namespace velmora::engine
