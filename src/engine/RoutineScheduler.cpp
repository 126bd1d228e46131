/*
 * Keeps started coroutines in a list of heap-allocated entries and resumes each one when its wait
 * is over. Start adds an entry and runs it to its first suspension; Step later asks Ready about
 * each entry and passes the ready ones to Resume. Finish logs a failure and destroys the coroutine
 * but leaves the entry in the list, because callers further up the stack may still hold a
 * reference to it. Collect removes such entries at the end of a Step, once no resume is in
 * progress.
 */
#include "engine/RoutineScheduler.h"

#include <algorithm>
#include <exception>
#include <string>

#include "engine/Component.h"
#include "engine/FrameClock.h"
#include "engine/Log.h"
#include "engine/MainThread.h"
#include "engine/Runtime.h"

namespace velmora::engine {

// The state can outlive the routine until its entry is collected, so the finished flag is checked
// as well as the pointer.
bool RoutineHandle::Running() const {
  auto state = state_.lock();
  return state != nullptr && !state->finished;
}

RoutineScheduler::~RoutineScheduler() {
  for (auto& entry : entries_) {
    if (entry->root) entry->root.destroy();
  }
}

RoutineHandle RoutineScheduler::Start(Component& owner, Routine routine) {
  CheckMainThread();
  Routine::Handle root = routine.Release();
  if (!root) return {};
  auto entry = std::make_unique<Entry>();
  entry->owner = &owner;
  entry->ownerKey = &owner;
  entry->root = root;
  entry->state = root.promise().state;
  // The first resume enters the root itself; later ones go straight to the innermost coroutine
  // that suspended.
  entry->state->leaf = root;
  entry->state->runtime = &runtime_;
  Entry& added = *entry;
  entries_.push_back(std::move(entry));
  RoutineHandle handle(added.state);
  Resume(added);
  return handle;
}

void RoutineScheduler::Stop(const RoutineHandle& handle) {
  CheckMainThread();
  auto state = handle.State().lock();
  if (!state) return;
  for (auto& entry : entries_) {
    if (entry->state == state) {
      entry->stopRequested = true;
      // A coroutine must not be destroyed while it runs, so one that is stopped during its own
      // resume is only marked, and Resume finishes it after it suspends.
      if (!entry->resuming) Finish(*entry);
      return;
    }
  }
}

void RoutineScheduler::StopAll(const Component& owner) {
  CheckMainThread();
  for (auto& entry : entries_) {
    if (entry->ownerKey == &owner && entry->root) {
      entry->stopRequested = true;
      if (!entry->resuming) Finish(*entry);
    }
  }
}

size_t RoutineScheduler::CountFor(const Component& owner) const {
  return static_cast<size_t>(std::count_if(entries_.begin(), entries_.end(), [&](const auto& e) {
    return e->ownerKey == &owner && e->root && !e->stopRequested;
  }));
}

// Ended entries stay listed until collected, and stopped ones until their resume returns; neither
// counts.
size_t RoutineScheduler::Count() const {
  return static_cast<size_t>(std::count_if(entries_.begin(), entries_.end(), [](const auto& e) {
    return e->root && !e->stopRequested;
  }));
}

bool RoutineScheduler::Ready(Entry& entry, bool endOfFrame) const {
  const auto& state = *entry.state;
  // Tested before the frame check, because this wait may end in the same frame in which it began.
  if (state.wait == detail::WaitKind::EndOfFrame) return endOfFrame;
  if (endOfFrame) return false;
  // A routine suspended in frame 7 is first considered in frame 8, even if its time is already up.
  if (runtime_.FrameCount() <= state.suspendedInFrame) return false;
  switch (state.wait) {
    case detail::WaitKind::None:
    case detail::WaitKind::NextFrame:
      return true;
    case detail::WaitKind::Seconds:
      return runtime_.Time() + kTimeEpsilon >= state.resumeAt;
    case detail::WaitKind::SecondsRealtime:
      return runtime_.UnscaledTime() + kTimeEpsilon >= state.resumeAt;
    case detail::WaitKind::Until:
      return !state.predicate || state.predicate();
    case detail::WaitKind::Operation:
      return !state.operation || state.operation->IsDone();
    case detail::WaitKind::EndOfFrame:
      return false;
  }
  return false;
}

void RoutineScheduler::Resume(Entry& entry) {
  if (!entry.root || entry.stopRequested || entry.state->finished || !entry.state->leaf) {
    Finish(entry);
    return;
  }
  entry.resuming = true;
  ++depth_;
  // The old wait is cleared before the coroutine runs, since it may record a new one before it
  // returns.
  entry.state->wait = detail::WaitKind::None;
  entry.state->predicate = nullptr;
  entry.state->operation = nullptr;
  entry.state->leaf.resume();
  --depth_;
  entry.resuming = false;
  if (entry.state->finished || entry.stopRequested) Finish(entry);
}

void RoutineScheduler::Finish(Entry& entry) {
  if (!entry.root) return;
  if (entry.state->error) {
    // Named by its owner: routines have no names of their own.
    std::string text = "Routine ended by a failure: " + Log::Describe(entry.state->error);
    if (Component* owner = entry.owner.get()) text += " (a routine of " + owner->Describe() + ")";
    Log::Error(text);
    entry.state->error = nullptr;
  }
  entry.state->finished = true;
  // The handle is emptied before the destroy, so if destructors in the coroutine's frame lead back
  // here, the second call returns at once.
  Routine::Handle root = std::exchange(entry.root, {});
  root.destroy();
}

bool RoutineScheduler::Step(bool endOfFrame) {
  CheckMainThread();
  bool resumedAny = false;
  // Routines started during this pass are appended beyond this count and wait for a later pass.
  // Indexing is used because such an append may reallocate the vector.
  const size_t count = entries_.size();
  for (size_t i = 0; i < count; ++i) {
    Entry& entry = *entries_[i];
    if (!entry.root || entry.resuming) continue;
    if (!entry.owner) {
      Finish(entry);
      continue;
    }
    bool ready = false;
    try {
      ready = Ready(entry, endOfFrame);
    } catch (...) {
      // A wait condition that throws ends its routine and is logged by Finish, while the pass goes
      // on with the others.
      entry.state->error = std::current_exception();
      Finish(entry);
      continue;
    }
    if (ready) {
      resumedAny = true;
      Resume(entry);
    }
  }
  Collect();
  return resumedAny;
}

// Entries are scanned for the earliest due time, and the scan stops at the first one that needs
// the next frame.
double RoutineScheduler::NextDue() const {
  CheckMainThread();
  double next = kNoWorkDue;
  for (const auto& entry : entries_) {
    if (!entry->root || entry->resuming) continue;
    if (!entry->owner) return kWorkNextFrame;  // it ends at the next step
    const auto& state = *entry->state;
    switch (state.wait) {
      case detail::WaitKind::Seconds:
        // With the time scale at 0 the scaled clock stands still, so this wait sets no due time.
        if (runtime_.TimeScale() > 0.0) {
          const double left = std::max(0.0, state.resumeAt - runtime_.Time());
          // Converts scaled time left into unscaled time: resuming at 10 with the scaled time at
          // 4, a scale of 2 and an unscaled time of 5 gives 5 + 6 / 2 = 8.
          next = std::min(next, runtime_.UnscaledTime() + left / runtime_.TimeScale());
        }
        break;
      case detail::WaitKind::SecondsRealtime:
        next = std::min(next, state.resumeAt);
        break;
      default:
        return kWorkNextFrame;
    }
  }
  return next;
}

void RoutineScheduler::Collect() {
  // A Step run from inside a routine must not free entries that an outer Resume or Step is still
  // using.
  if (depth_ > 0) return;
  std::erase_if(entries_, [](const auto& e) { return !e->root && !e->resuming; });
}

}  // namespace velmora::engine
