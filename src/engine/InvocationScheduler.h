#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "engine/Ref.h"

namespace velmora::engine {

class Component;

// Timed invocations of components' named operations, each due on the scaled
// clock or on the unscaled (real) one. An invocation runs even while its
// component is disabled or its object hidden; it ends only when cancelled or
// when the component is destroyed. Checks it runs on the main thread.
class InvocationScheduler {
 public:
  // `dueTime` on the unscaled clock when `realtime`, else on the scaled one.
  void Schedule(Component& owner, std::string name, double dueTime, bool realtime = false);
  void Cancel(const Component& owner, std::string_view name);
  void CancelAll(const Component& owner);
  bool IsScheduled(const Component& owner, std::string_view name) const;
  size_t Pending() const { return entries_.size(); }

  // Runs every invocation due at the given times: the scaled ones first, then
  // the unscaled ones, each in order of due time (then of scheduling).
  // Invocations scheduled while this runs wait for the next frame, even when
  // already due, so a zero delay means "next frame". Whether any ran.
  bool RunDue(double scaledNow, double unscaledNow);
  // The unscaled time the first invocation falls due, the scaled ones at
  // `timeScale` (none while it is 0), or kNoWorkDue.
  double NextDue(double scaledNow, double unscaledNow, double timeScale) const;

 private:
  struct Entry {
    Ref<Component> owner;
    const Component* ownerKey;
    std::string name;
    double dueTime;
    bool realtime;
    unsigned long long sequence;
  };

  std::vector<Entry> entries_;
  unsigned long long nextSequence_ = 0;
};

}  // namespace velmora::engine
