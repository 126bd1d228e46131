#pragma once

#include <atomic>

namespace velmora::engine {

class Runtime;

// Drives a runtime in real time for the executable: one frame per
// 1 / target frame rate. Between frames it blocks (never spins) until the next
// frame is due, and runs work posted meanwhile as soon as it arrives
// (Runtime::RunPostedBetweenFrames), so that a message from another thread
// does not wait for the next frame.
class RealClock {
 public:
  explicit RealClock(Runtime& runtime) : runtime_(runtime) {}

  // Runs frames until the runtime's quit request or Stop(); returns the number of frames.
  unsigned long long Run();
  // Safe from any thread and from a signal handler; ends a wait between frames at once.
  void Stop();

 private:
  bool Running() const;

  Runtime& runtime_;
  std::atomic<bool> stop_{false};
};

}  // namespace velmora::engine
