#include "engine/Component.h"

#include <stdexcept>
#include <string>

#include "engine/Log.h"
#include "engine/Runtime.h"
#include "engine/ScreenObject.h"

namespace velmora::engine {

Component::~Component() = default;

Runtime& Component::GetRuntime() const { return object_->GetRuntime(); }

void Component::SetEnabled(bool enabled) {
  if (enabled_ == enabled) return;
  enabled_ = enabled;
  if (object_ != nullptr && !destroyed_) GetRuntime().UpdateLive(*this);
}

void Component::Destroy() {
  if (destroyQueued_ || object_ == nullptr) return;
  destroyQueued_ = true;
  GetRuntime().componentDestroyQueue_.push_back(this);
}

void Component::RegisterOperation(std::string name, std::function<void()> operation) {
  operations_[std::move(name)] = std::move(operation);
}

void Component::Schedule(std::string_view name, double delaySeconds) {
  ScheduleOn(name, delaySeconds, false);
}

void Component::ScheduleRealtime(std::string_view name, double delaySeconds) {
  ScheduleOn(name, delaySeconds, true);
}

void Component::ScheduleOn(std::string_view name, double delaySeconds, bool realtime) {
  if (operations_.find(name) == operations_.end()) {
    throw std::invalid_argument("no operation named \"" + std::string(name) +
                                "\" is registered on this component");
  }
  if (destroyed_) return;
  Runtime& runtime = GetRuntime();
  const double now = realtime ? runtime.UnscaledTime() : runtime.Time();
  runtime.Invocations().Schedule(*this, std::string(name), now + delaySeconds, realtime);
}

void Component::Cancel(std::string_view name) { GetRuntime().Invocations().Cancel(*this, name); }

void Component::CancelAll() { GetRuntime().Invocations().CancelAll(*this); }

bool Component::IsScheduled(std::string_view name) const {
  return GetRuntime().Invocations().IsScheduled(*this, name);
}

void Component::RunOperation(const std::string& name) {
  auto it = operations_.find(name);
  if (it == operations_.end() || !it->second) return;
  // A copy, so that the operation may re-register itself while it runs.
  auto operation = it->second;
  try {
    operation();
  } catch (const std::exception& e) {
    Log::Error("Timed invocation \"" + name + "\" failed: " + e.what());
  }
}

RoutineHandle Component::StartRoutine(Routine routine) {
  if (destroyed_ || !created_ || !Object().ActiveInHierarchy()) {
    Log::Warning("A routine was not started because the object \"" + Object().Name() +
                 "\" is inactive");
    return {};
  }
  return GetRuntime().Routines().Start(*this, std::move(routine));
}

void Component::StopRoutine(const RoutineHandle& handle) { GetRuntime().Routines().Stop(handle); }

void Component::StopAllRoutines() { GetRuntime().Routines().StopAll(*this); }

}  // namespace velmora::engine
