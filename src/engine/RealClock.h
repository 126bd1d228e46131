#pragma once

#include <atomic>

namespace velmora::engine {

class Runtime;

// Drives a runtime in real time for the executable: one frame per
// 1 / target frame rate, sleeping (never spinning) until the next frame.
class RealClock {
 public:
  explicit RealClock(Runtime& runtime) : runtime_(runtime) {}

  // Runs frames until the runtime's quit request or Stop(); returns the number of frames.
  unsigned long long Run();
  // Safe from any thread and from a signal handler.
  void Stop() { stop_.store(true); }

 private:
  Runtime& runtime_;
  std::atomic<bool> stop_{false};
};

}  // namespace velmora::engine
