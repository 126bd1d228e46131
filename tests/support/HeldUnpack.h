#pragma once

#include <atomic>
#include <future>
#include <thread>

#include "archive/BackgroundUnpack.h"

namespace velmora::testing {

// Holds every background unpack at its start until Release (or the end of
// this object), so a test can drive the main thread while one is under way.
class HeldUnpack {
 public:
  HeldUnpack() {
    archive::BackgroundUnpack::SetTestGate([this, released = released_] {
      onMainThread_ = std::this_thread::get_id() == mainThread_;
      entered_ = true;
      released.wait();
    });
  }
  ~HeldUnpack() {
    Release();
    archive::BackgroundUnpack::SetTestGate({});
  }
  HeldUnpack(const HeldUnpack&) = delete;
  HeldUnpack& operator=(const HeldUnpack&) = delete;

  void Release() {
    if (!releasedOnce_) release_.set_value();
    releasedOnce_ = true;
  }
  // Whether an unpack has reached the hold, and whether on the main thread.
  bool Entered() const { return entered_; }
  bool OnMainThread() const { return onMainThread_; }

 private:
  std::thread::id mainThread_ = std::this_thread::get_id();
  std::promise<void> release_;
  std::shared_future<void> released_ = release_.get_future().share();
  std::atomic<bool> entered_{false};
  std::atomic<bool> onMainThread_{false};
  bool releasedOnce_ = false;
};

}  // namespace velmora::testing
