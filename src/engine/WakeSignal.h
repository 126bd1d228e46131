#pragma once

#include <chrono>
#include <cstddef>
#include <span>

namespace velmora::engine {

// Wakes a thread that waits for work or for a deadline, whichever comes
// first. Notifications that arrive while nobody waits are kept, so none is
// lost: the next wait returns at once. Built on an eventfd.
class WakeSignal {
 public:
  WakeSignal();  // throws std::system_error when no eventfd can be made
  ~WakeSignal();
  WakeSignal(const WakeSignal&) = delete;
  WakeSignal& operator=(const WakeSignal&) = delete;

  // Any thread, and safe from a signal handler (one write).
  void Notify();
  // One thread at a time. Blocks until notified or until `deadline`; true
  // when notified (or interrupted by a signal), and the notification is taken.
  bool WaitUntil(std::chrono::steady_clock::time_point deadline);

  enum class Woken { AtDeadline, Notified, Readable };
  // As WaitUntil, and ends as well when one of `readable` is; the deadline's
  // largest value waits without one. On Readable, `readyAt` (when given) is
  // the index of the first readable one.
  Woken Wait(std::chrono::steady_clock::time_point deadline, std::span<const int> readable,
             size_t* readyAt = nullptr);
  // Takes a notification made meanwhile, without waiting. One thread at a time.
  void Take();

 private:
  int fd_ = -1;
};

}  // namespace velmora::engine
