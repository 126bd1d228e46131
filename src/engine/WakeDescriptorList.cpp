#include "engine/WakeDescriptorList.h"

#include <algorithm>
#include <thread>
#include <utility>

#include "engine/MainThread.h"
#include "engine/MainThreadQueue.h"

namespace velmora::engine {

namespace {
// Tells the processor that this is a wait loop, so that it spends less on it.
inline void SpinPause() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}
}  // namespace

FrameHookHandle WakeDescriptorList::AddRestWake(int fd, std::string name) {
  return Add(restWakes_, fd, std::move(name));
}

FrameHookHandle WakeDescriptorList::AddReader(int fd, std::string name) {
  return Add(readers_, fd, std::move(name));
}

FrameHookHandle WakeDescriptorList::Add(Hooks& hooks, int fd, std::string name) {
  CheckMainThread();
  auto hook = std::make_shared<detail::FrameHook>();
  hook->name = std::move(name);
  hook->fd = fd;
  hook->removed = fd < 0;
  if (!hook->removed) hooks.push_back(hook);
  return FrameHookHandle(hook);
}

WakeSignal::Woken WakeDescriptorList::Wait(WakeSignal& wake,
                                           std::chrono::steady_clock::time_point deadline,
                                           bool resting, const MainThreadQueue& posted) {
  CheckMainThread();
  const auto removed = [](const auto& hook) { return hook->removed; };
  while (true) {
    std::erase_if(restWakes_, removed);
    std::erase_if(readers_, removed);
    descriptors_.clear();
    if (resting) {
      for (const auto& hook : restWakes_) descriptors_.push_back(hook->fd);
    }
    const size_t firstReader = descriptors_.size();
    if (!leftOut_) {
      for (const auto& hook : readers_) descriptors_.push_back(hook->fd);
    }
    size_t readyAt = 0;
    const WakeSignal::Woken woken = wake.Wait(deadline, descriptors_, &readyAt);
    if (woken == WakeSignal::Woken::Notified) {
      leftOut_ = false;
      return woken;
    }
    if (woken != WakeSignal::Woken::Readable || readyAt < firstReader) return woken;
    // A reader's descriptor: its thread is reading now, and posts in a moment.
    // Its notification, made meanwhile, ends the next wait with nothing to
    // run: that costs a call after the work, not one before it.
    if (PostArrives(posted, deadline)) return WakeSignal::Woken::Notified;
    leftOut_ = true;
  }
}

bool WakeDescriptorList::PostArrives(const MainThreadQueue& posted,
                                     std::chrono::steady_clock::time_point deadline) {
  const auto until = std::min(deadline, std::chrono::steady_clock::now() + kPostWait);
  constexpr unsigned kSpinsBetweenLooks = 64;
  for (unsigned spins = 1; !posted.HasPending(); ++spins) {
    if (spins % kSpinsBetweenLooks != 0) {
      SpinPause();
      continue;
    }
    if (std::chrono::steady_clock::now() >= until) return false;
    // Leaves the processor to the reader when both share one.
    std::this_thread::yield();
  }
  return true;
}

}  // namespace velmora::engine
