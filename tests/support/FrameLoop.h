#pragma once

#include <chrono>
#include <functional>
#include <thread>

#include "engine/VirtualClock.h"

namespace velmora::testing {

// Runs frames on the virtual clock until `done` holds (checked before each
// frame), letting a little real time pass between frames while loopback
// transfers move on their network thread; the frames deliver what they posted.
// Returns whether `done` held before a generous real-time limit.
inline bool RunFramesUntil(engine::VirtualClock& clock, const std::function<bool()>& done,
                           std::chrono::seconds limit = std::chrono::seconds(30)) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    clock.RunFrames(1);
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return true;
}

}  // namespace velmora::testing
