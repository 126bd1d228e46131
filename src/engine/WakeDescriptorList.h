#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "engine/FrameHookHandle.h"
#include "engine/WakeSignal.h"

namespace velmora::engine {

class MainThreadQueue;

// The descriptors that the main thread's waits watch beside its wake signal.
//
// A rest wake (console input) ends a rest when it is readable.
//
// A reader is a descriptor that a thread of its own reads and posts from (the
// browser's pipe). Every wait watches it, so the main thread wakes together
// with the reading thread instead of after its post, and then looks for the
// post for a moment instead of going back to sleep: a message costs one wake,
// not two in a row. When the post does not come within that moment (a long
// message still arriving), the readers are left out of the waits until the
// next posted work arrives, so a descriptor that stays readable never makes a
// wait spin. Main thread only.
class WakeDescriptorList {
 public:
  // How long a wait looks for the post after a reader's descriptor turned readable.
  static constexpr std::chrono::microseconds kPostWait{150};

  WakeDescriptorList() = default;
  WakeDescriptorList(const WakeDescriptorList&) = delete;
  WakeDescriptorList& operator=(const WakeDescriptorList&) = delete;

  // A negative `fd` gives a handle that is not registered.
  [[nodiscard]] FrameHookHandle AddRestWake(int fd, std::string name);
  [[nodiscard]] FrameHookHandle AddReader(int fd, std::string name);
  // As wake.Wait(deadline, ...), with the readers and, when `resting`, the
  // rest wakes. A reader's readiness followed by work in `posted` ends the
  // wait as a notification.
  WakeSignal::Woken Wait(WakeSignal& wake, std::chrono::steady_clock::time_point deadline,
                         bool resting, const MainThreadQueue& posted);

 private:
  using Hooks = std::vector<std::shared_ptr<detail::FrameHook>>;
  static FrameHookHandle Add(Hooks& hooks, int fd, std::string name);
  // True when `posted` has work within kPostWait (and before `deadline`).
  static bool PostArrives(const MainThreadQueue& posted,
                          std::chrono::steady_clock::time_point deadline);

  Hooks restWakes_;
  Hooks readers_;
  std::vector<int> descriptors_;  // of the wait under way: the rest wakes', then the readers'
  bool leftOut_ = false;          // a reader did not post in time
};

}  // namespace velmora::engine
