#pragma once

#include <functional>

namespace velmora::engine {

class Runtime;

// Drives a runtime in fixed frame steps of 1 / target frame rate, for tests:
// no real time passes and everything due runs in its natural order.
class VirtualClock {
 public:
  explicit VirtualClock(Runtime& runtime) : runtime_(runtime) {}

  double FrameStep() const;
  void RunFrames(int frames);
  // Runs whole frames until at least `seconds` of unscaled time have passed.
  void Advance(double seconds);
  // Runs frames until `predicate` holds (checked before each frame) or
  // `limitSeconds` have passed; returns whether it held.
  bool RunUntil(const std::function<bool()>& predicate, double limitSeconds);

 private:
  Runtime& runtime_;
};

}  // namespace velmora::engine
