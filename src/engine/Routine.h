#pragma once

#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <utility>

#include "engine/AsyncOperation.h"

namespace velmora::engine {

// What a routine may co_await. Each wait is first checked in the frame after
// the one in which the routine suspended, except EndOfFrame, which resumes at
// the end of the current frame. A routine therefore advances at most once per
// frame. Waits are measured on the clock of the runtime that runs the routine.
struct NextFrame {};
struct EndOfFrame {};
struct WaitSeconds {
  double seconds;  // scaled game time
};
// Unscaled (real) seconds, whatever the time scale: for watchdogs and time-outs.
struct WaitSecondsRealtime {
  double seconds;
};
struct WaitUntil {
  std::function<bool()> predicate;
};

class Routine;
class Runtime;

namespace detail {

enum class WaitKind { None, NextFrame, EndOfFrame, Seconds, SecondsRealtime, Until, Operation };

// Shared by a routine and the sub-routines it awaits: which frame the innermost
// one waits in and for what.
struct RoutineState {
  const Runtime* runtime = nullptr;  // the one stepping the routine; its clock
  std::coroutine_handle<> leaf;
  WaitKind wait = WaitKind::None;
  unsigned long long suspendedInFrame = 0;
  double resumeAt = 0.0;
  std::function<bool()> predicate;
  std::shared_ptr<AsyncOperation> operation;
  std::exception_ptr error;
  bool finished = false;
};

struct RoutinePromise;

}  // namespace detail

// A cooperative routine: a C++20 coroutine that runs on the main thread, owned
// by a component (Component::StartRoutine). Co_await one of the waits above, a
// std::shared_ptr<AsyncOperation>, or another Routine (which then runs as a
// sub-routine until it ends; its failure is rethrown in the caller).
class Routine {
 public:
  using promise_type = detail::RoutinePromise;
  using Handle = std::coroutine_handle<promise_type>;

  explicit Routine(Handle handle) : handle_(handle) {}
  Routine(Routine&& other) noexcept : handle_(std::exchange(other.handle_, {})) {}
  Routine& operator=(Routine&& other) noexcept;
  Routine(const Routine&) = delete;
  Routine& operator=(const Routine&) = delete;
  ~Routine();

  bool Valid() const { return static_cast<bool>(handle_); }
  Handle Release() { return std::exchange(handle_, {}); }

  struct SubRoutineAwaiter {
    Handle child;
    bool await_ready() const noexcept { return !child || child.done(); }
    template <class ParentPromise>
    std::coroutine_handle<> await_suspend(std::coroutine_handle<ParentPromise> parent);
    void await_resume();
  };
  SubRoutineAwaiter operator co_await() & { return SubRoutineAwaiter{handle_}; }
  SubRoutineAwaiter operator co_await() && { return SubRoutineAwaiter{handle_}; }

 private:
  Handle handle_;
};

namespace detail {

struct WaitAwaiter {
  RoutineState* state;
  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> handle) const noexcept { state->leaf = handle; }
  void await_resume() const noexcept {}
};

struct RoutinePromise {
  std::shared_ptr<RoutineState> state = std::make_shared<RoutineState>();
  std::coroutine_handle<> parent;

  Routine get_return_object() { return Routine(Routine::Handle::from_promise(*this)); }
  std::suspend_always initial_suspend() noexcept { return {}; }

  struct FinalAwaiter {
    bool await_ready() const noexcept { return false; }
    std::coroutine_handle<> await_suspend(Routine::Handle self) noexcept;
    void await_resume() const noexcept {}
  };
  FinalAwaiter final_suspend() noexcept { return {}; }
  void return_void() {}
  void unhandled_exception() { error = std::current_exception(); }

  WaitAwaiter await_transform(NextFrame);
  WaitAwaiter await_transform(EndOfFrame);
  WaitAwaiter await_transform(WaitSeconds wait);
  WaitAwaiter await_transform(WaitSecondsRealtime wait);
  WaitAwaiter await_transform(WaitUntil wait);
  WaitAwaiter await_transform(std::shared_ptr<AsyncOperation> operation);
  Routine&& await_transform(Routine&& routine) { return std::move(routine); }
  Routine& await_transform(Routine& routine) { return routine; }

  std::exception_ptr error;  // this coroutine's own failure
};

}  // namespace detail

template <class ParentPromise>
std::coroutine_handle<> Routine::SubRoutineAwaiter::await_suspend(
    std::coroutine_handle<ParentPromise> parent) {
  auto& childPromise = child.promise();
  childPromise.state = parent.promise().state;
  childPromise.parent = parent;
  childPromise.state->leaf = child;
  return child;
}

}  // namespace velmora::engine
