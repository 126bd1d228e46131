/*
 * Holds timed invocations in an unsorted list and picks the earliest due one by a full scan each
 * time. Schedule stamps each entry with a growing sequence number, which RunDue uses both to break
 * ties and to tell old entries from those added during its walk. NextDue turns the same entries
 * into one unscaled wake time.
 */
#include "engine/InvocationScheduler.h"

#include <algorithm>

#include "engine/Component.h"
#include "engine/FrameClock.h"
#include "engine/MainThread.h"

namespace velmora::engine {

void InvocationScheduler::Schedule(Component& owner, std::string name, double dueTime,
                                   bool realtime) {
  CheckMainThread();
  entries_.push_back(Entry{&owner, &owner, std::move(name), dueTime, realtime, nextSequence_++});
}

void InvocationScheduler::Cancel(const Component& owner, std::string_view name) {
  CheckMainThread();
  std::erase_if(entries_, [&](const Entry& e) { return e.ownerKey == &owner && e.name == name; });
}

void InvocationScheduler::CancelAll(const Component& owner) {
  CheckMainThread();
  std::erase_if(entries_, [&](const Entry& e) { return e.ownerKey == &owner; });
}

bool InvocationScheduler::IsScheduled(const Component& owner, std::string_view name) const {
  return std::any_of(entries_.begin(), entries_.end(),
                     [&](const Entry& e) { return e.ownerKey == &owner && e.name == name; });
}

bool InvocationScheduler::RunDue(double scaledNow, double unscaledNow) {
  CheckMainThread();
  bool ranAny = false;
  // If nextSequence_ is 7 here, only entries 0 to 6 may run; an operation that schedules itself
  // again gets 7 or more and waits, so the loop ends.
  const unsigned long long walkLimit = nextSequence_;
  auto before = [](const Entry& a, const Entry& b) {
    if (a.realtime != b.realtime) return !a.realtime;
    if (a.dueTime != b.dueTime) return a.dueTime < b.dueTime;
    return a.sequence < b.sequence;
  };
  // The scan starts afresh after each operation, since it may schedule or cancel and so invalidate
  // iterators.
  for (;;) {
    auto next = entries_.end();
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
      const double now = it->realtime ? unscaledNow : scaledNow;
      if (it->sequence >= walkLimit || it->dueTime > now + kTimeEpsilon) continue;
      if (next == entries_.end() || before(*it, *next)) next = it;
    }
    if (next == entries_.end()) return ranAny;
    // Taken out before it runs, so the operation can schedule its own name again without losing
    // the new entry.
    Entry entry = std::move(*next);
    entries_.erase(next);
    ranAny = true;
    if (Component* owner = entry.owner.get()) owner->RunOperation(entry.name);
  }
}

double InvocationScheduler::NextDue(double scaledNow, double unscaledNow, double timeScale) const {
  double next = kNoWorkDue;
  for (const Entry& e : entries_) {
    if (e.realtime) {
      next = std::min(next, e.dueTime);
    } else if (timeScale > 0.0) {
      // Due at 12 with scaled time 10, scale 0.5 and unscaled time 100 gives 100 + 2 / 0.5 = 104;
      // an overdue entry gives 100.
      next = std::min(next, unscaledNow + std::max(0.0, e.dueTime - scaledNow) / timeScale);
    }
  }
  return next;
}

}  // namespace velmora::engine
