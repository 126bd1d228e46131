#include "engine/RealClock.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "engine/Runtime.h"

namespace velmora::engine {

namespace {
// A frame that took longer (a blocking extraction) counts as this much game
// time, so timers do not all fire at once afterwards.
constexpr double kMaxDeltaSeconds = 1.0 / 3.0;
}  // namespace

unsigned long long RealClock::Run() {
  using Clock = std::chrono::steady_clock;
  auto last = Clock::now();
  auto next = last;
  unsigned long long frames = 0;
  while (!stop_.load() && !runtime_.QuitRequested()) {
    const auto now = Clock::now();
    const double delta =
        std::min(std::chrono::duration<double>(now - last).count(), kMaxDeltaSeconds);
    last = now;
    runtime_.Tick(delta);
    ++frames;
    const auto period = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(1.0 / runtime_.Settings().TargetFrameRate()));
    next += period;
    const auto after = Clock::now();
    if (next < after) next = after;
    std::this_thread::sleep_until(next);
  }
  return frames;
}

}  // namespace velmora::engine
