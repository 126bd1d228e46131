#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "engine/Ref.h"
#include "engine/Routine.h"

namespace velmora::engine {

class Component;
class Runtime;

// Identifies one started routine; empty once it has ended or been stopped.
class RoutineHandle {
 public:
  RoutineHandle() = default;
  explicit RoutineHandle(std::weak_ptr<detail::RoutineState> state) : state_(std::move(state)) {}
  bool Running() const;
  const std::weak_ptr<detail::RoutineState>& State() const { return state_; }

 private:
  std::weak_ptr<detail::RoutineState> state_;
};

// Steps the routines of all components of one runtime, once per frame, in the
// order they were started, on that runtime's clock. Checks it runs on the main
// thread.
class RoutineScheduler {
 public:
  explicit RoutineScheduler(const Runtime& runtime) : runtime_(runtime) {}
  RoutineScheduler(const RoutineScheduler&) = delete;
  RoutineScheduler& operator=(const RoutineScheduler&) = delete;
  ~RoutineScheduler();

  // Runs the routine's first step at once; a failure is logged and ends it.
  RoutineHandle Start(Component& owner, Routine routine);
  void Stop(const RoutineHandle& handle);
  void StopAll(const Component& owner);
  size_t CountFor(const Component& owner) const;
  size_t Count() const;

  // Resumes every routine whose wait is over: the regular pass after the
  // frame's timed invocations, or the end-of-frame pass. Whether any resumed.
  bool Step(bool endOfFrame);
  // The unscaled time the first routine's wait may end: the next frame for a
  // frame, a condition or an operation, kNoWorkDue with none running.
  double NextDue() const;

 private:
  struct Entry {
    Ref<Component> owner;
    const Component* ownerKey;
    Routine::Handle root;
    std::shared_ptr<detail::RoutineState> state;
    bool stopRequested = false;
    bool resuming = false;
  };

  bool Ready(Entry& entry, bool endOfFrame) const;
  void Resume(Entry& entry);
  void Finish(Entry& entry);
  void Collect();

  const Runtime& runtime_;
  std::vector<std::unique_ptr<Entry>> entries_;
  int depth_ = 0;  // nested resumes (a routine starting another)
};

}  // namespace velmora::engine
