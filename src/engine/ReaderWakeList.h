#pragma once

#include <chrono>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/FrameHookHandle.h"
#include "engine/WakeSignal.h"

namespace velmora::engine {

class MainThreadQueue;

// Descriptors that threads of their own read and post from (the browser's
// pipe). A wait between frames watches them beside the wake signal, so the
// main thread wakes together with the reading thread instead of after its
// post, and then looks for the post for a moment, yielding, instead of going
// back to sleep: a message costs one wake, not two in a row. When the post
// does not come within that moment (a long message still arriving), the
// readers are left out of the waits until the next posted work arrives, so a
// descriptor that stays readable never makes a wait spin. Main thread only.
class ReaderWakeList {
 public:
  // How long a wait looks for the post after a reader's descriptor turned readable.
  static constexpr std::chrono::microseconds kPostWait{150};

  ReaderWakeList() = default;
  ReaderWakeList(const ReaderWakeList&) = delete;
  ReaderWakeList& operator=(const ReaderWakeList&) = delete;

  // A negative `fd` gives a handle that is not registered.
  [[nodiscard]] FrameHookHandle Add(int fd, std::string name);
  // As wake.Wait(deadline, others), the readers watched too. A reader's
  // readiness followed by work in `posted` ends the wait as a notification.
  WakeSignal::Woken Wait(WakeSignal& wake, std::chrono::steady_clock::time_point deadline,
                         std::span<const int> others, const MainThreadQueue& posted);

 private:
  // True when `posted` has work within kPostWait (and before `deadline`).
  static bool PostArrives(const MainThreadQueue& posted,
                          std::chrono::steady_clock::time_point deadline);

  std::vector<std::shared_ptr<detail::FrameHook>> hooks_;
  std::vector<int> descriptors_;  // the others', then the readers'
  bool leftOut_ = false;          // a reader did not post in time
};

}  // namespace velmora::engine
