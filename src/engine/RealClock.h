#pragma once

#include <atomic>
#include <chrono>

namespace velmora::engine {

class Runtime;

// Drives a runtime in real time for the executable: one frame per
// 1 / target frame rate. Between frames it blocks (never spins) until the next
// frame is due, and runs work posted meanwhile as soon as it arrives
// (Runtime::RunPostedBetweenFrames), so that a message from another thread
// does not wait for the next frame. While nothing is due
// (Runtime::NextFrameWork) it rests instead of running empty frames.
class RealClock {
 public:
  explicit RealClock(Runtime& runtime) : runtime_(runtime) {}

  // Runs frames until the runtime's quit request or Stop(); returns the number of frames.
  unsigned long long Run();
  // Safe from any thread and from a signal handler; ends a wait between frames at once.
  void Stop();

 private:
  using Clock = std::chrono::steady_clock;

  bool Running() const;
  // After the wait for the next frame: rests while nothing is due, moves
  // `next` to the waking, and returns the seconds rested beyond it.
  double RestWhileNothingIsDue(Clock::time_point frameBegan, Clock::time_point& next,
                               double frameStart);

  Runtime& runtime_;
  std::atomic<bool> stop_{false};
};

}  // namespace velmora::engine
