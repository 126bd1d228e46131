/*
 * Runs a delayed callback as a routine on a component added for it, so the wait ends early if that
 * component is destroyed or its object deactivated.
 */
#include "engine/DelayedCall.h"

#include "engine/MainThread.h"
#include "engine/Ref.h"
#include "engine/Routine.h"

namespace velmora::engine {

namespace {

// Parameters are taken by value, so the coroutine frame keeps its own copies after After has
// returned.
Routine CallLater(float seconds, std::function<void(DelayedCall&)> callback,
                  Ref<DelayedCall> self) {
  co_await WaitSeconds{seconds};
  if (callback && self) callback(*self);
}

}  // namespace

void DelayedCall::After(ScreenObject& object, float seconds,
                        std::function<void(DelayedCall&)> callback) {
  CheckMainThread();
  DelayedCall& component = Create(object);
  component.StartRoutine(CallLater(seconds, std::move(callback), &component));
}

DelayedCall& DelayedCall::Create(ScreenObject& object) {
  CheckMainThread();
  return object.AddComponent<DelayedCall>();
}

void DelayedCall::Destroy(ScreenObject& object) {
  CheckMainThread();
  // Qualified because the static Destroy of this class hides the inherited one.
  if (auto* component = object.GetComponent<DelayedCall>()) component->Component::Destroy();
}

}  // namespace velmora::engine
