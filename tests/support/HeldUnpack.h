#pragma once

#include <atomic>
#include <functional>
#include <future>
#include <thread>

#include "archive/BackgroundUnpack.h"

namespace velmora::testing {

// Holds every background unpack at its start until Release (or the end of
// this object), so a test can drive the main thread while one is under way.
// Made At::Step, it holds nothing by itself: the hooks of HoldAt hold at one
// step of the work instead (e.g. BundleInstaller's commit).
class HeldUnpack {
 public:
  enum class At { Start, Step };

  explicit HeldUnpack(At at = At::Start) {
    if (at == At::Start) archive::BackgroundUnpack::SetTestGate(Hold());
  }
  ~HeldUnpack() {
    Release();
    archive::BackgroundUnpack::SetTestGate({});
  }
  HeldUnpack(const HeldUnpack&) = delete;
  HeldUnpack& operator=(const HeldUnpack&) = delete;

  // A step hook (as BundleInstaller::afterStep) that holds when `step` is
  // reached, and lets every step go on.
  template <class Step>
  std::function<bool(Step)> HoldAt(Step step) {
    return [hold = Hold(), step](Step reached) {
      if (reached == step) hold();
      return true;
    };
  }

  void Release() {
    if (!releasedOnce_) release_.set_value();
    releasedOnce_ = true;
  }
  // Whether an unpack has reached the hold, and whether on the main thread.
  bool Entered() const { return entered_; }
  bool OnMainThread() const { return onMainThread_; }

 private:
  std::function<void()> Hold() {
    return [this, released = released_] {
      onMainThread_ = std::this_thread::get_id() == mainThread_;
      entered_ = true;
      released.wait();
    };
  }

  std::thread::id mainThread_ = std::this_thread::get_id();
  std::promise<void> release_;
  std::shared_future<void> released_ = release_.get_future().share();
  std::atomic<bool> entered_{false};
  std::atomic<bool> onMainThread_{false};
  bool releasedOnce_ = false;
};

}  // namespace velmora::testing
