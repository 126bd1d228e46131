/*
 * Parks a coroutine at each wait by recording in the shared RoutineState what it waits for and
 * since which frame; the scheduler reads that record and resumes the state's leaf handle. A
 * sub-routine shares its parent's state, so leaf moves down to the child when it is awaited and
 * back up when it ends. Only a routine without a parent marks the state finished.
 */
#include "engine/Routine.h"

#include "engine/Runtime.h"

namespace velmora::engine {

Routine& Routine::operator=(Routine&& other) noexcept {
  if (this != &other) {
    if (handle_) handle_.destroy();
    handle_ = std::exchange(other.handle_, {});
  }
  return *this;
}

Routine::~Routine() {
  if (handle_) handle_.destroy();
}

void Routine::SubRoutineAwaiter::await_resume() {
  // The child's frame still exists here, since it stops at its final suspend, so its stored error
  // can be read and thrown into the awaiting routine.
  if (child && child.promise().error) std::rethrow_exception(child.promise().error);
}

namespace detail {

std::coroutine_handle<> RoutinePromise::FinalAwaiter::await_suspend(Routine::Handle self) noexcept {
  auto& promise = self.promise();
  if (promise.parent) {
    // A sub-routine hands control straight back to the routine awaiting it.
    promise.state->leaf = promise.parent;
    promise.state->wait = WaitKind::None;
    return promise.parent;
  }
  promise.state->finished = true;
  promise.state->error = promise.error;
  promise.state->leaf = nullptr;
  return std::noop_coroutine();
}

namespace {

WaitAwaiter Suspend(RoutineState& state, WaitKind kind) {
  state.wait = kind;
  state.suspendedInFrame = state.runtime != nullptr ? state.runtime->FrameCount() : 0;
  return WaitAwaiter{&state};
}

}  // namespace

WaitAwaiter RoutinePromise::await_transform(NextFrame) {
  return Suspend(*state, WaitKind::NextFrame);
}

WaitAwaiter RoutinePromise::await_transform(EndOfFrame) {
  return Suspend(*state, WaitKind::EndOfFrame);
}

WaitAwaiter RoutinePromise::await_transform(WaitSeconds wait) {
  // The deadline is absolute: 2 seconds asked for at time 5.0 gives resumeAt 7.0.
  state->resumeAt = (state->runtime != nullptr ? state->runtime->Time() : 0.0) + wait.seconds;
  return Suspend(*state, WaitKind::Seconds);
}

WaitAwaiter RoutinePromise::await_transform(WaitSecondsRealtime wait) {
  state->resumeAt =
      (state->runtime != nullptr ? state->runtime->UnscaledTime() : 0.0) + wait.seconds;
  return Suspend(*state, WaitKind::SecondsRealtime);
}

WaitAwaiter RoutinePromise::await_transform(WaitUntil wait) {
  state->predicate = std::move(wait.predicate);
  return Suspend(*state, WaitKind::Until);
}

WaitAwaiter RoutinePromise::await_transform(std::shared_ptr<AsyncOperation> operation) {
  state->operation = std::move(operation);
  return Suspend(*state, WaitKind::Operation);
}

}  // namespace detail
}  // namespace velmora::engine
