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

Clock::duration RestDuration(double seconds) {
  return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}
}  // namespace

bool RealClock::Running() const { return !stop_.load() && !runtime_.QuitRequested(); }

unsigned long long RealClock::Run() {
  auto last = Clock::now();
  auto next = last;
  double rested = 0.0;
  unsigned long long frames = 0;
  while (Running()) {
    const auto now = Clock::now();
    // The rest is time of its own; only the frame's span is capped.
    const double delta = SecondsBetween(last, now - RestDuration(rested));
    last = now;
    runtime_.Tick(delta, rested);
    rested = 0.0;
    ++frames;
    const double frameStart = runtime_.UnscaledTime();
    const auto period = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(1.0 / runtime_.Settings().TargetFrameRate()));
    next += period;
    const auto after = Clock::now();
    if (next < after) next = after;
    // Until the next frame is due, posted work runs as it arrives.
    while (Running() && runtime_.WaitForPostedWork(next)) {
      runtime_.RunPostedBetweenFrames(SecondsBetween(last, Clock::now()));
    }
    if (Running()) rested = RestWhileNothingIsDue(last, next, frameStart);
  }
  return frames;
}

double RealClock::RestWhileNothingIsDue(Clock::time_point frameBegan, Clock::time_point& next,
                                        double frameStart) {
  const double due = runtime_.NextFrameWork();
  const double nextFrameAt = frameStart + std::chrono::duration<double>(next - frameBegan).count();
  if (due <= nextFrameAt) return 0.0;
  auto until = Clock::time_point::max();
  if (due != kNoWorkDue) {
    until = frameBegan + std::chrono::duration_cast<Clock::duration>(
                             std::chrono::duration<double>(due - frameStart));
  }
  if (runtime_.Rest(until) == WakeSignal::Woken::Notified && Running()) {
    // Posted work (or a stop): it runs now, and a frame follows at once.
    runtime_.RunPostedBetweenFrames(
        std::chrono::duration<double>(Clock::now() - frameBegan).count());
  }
  const auto woke = Clock::now();
  const double rested = std::chrono::duration<double>(woke - next).count();
  next = std::max(next, woke);
  return std::max(rested, 0.0);
}

void RealClock::Stop() {
  stop_.store(true);
  runtime_.Wake();
}

}  // namespace velmora::engine
