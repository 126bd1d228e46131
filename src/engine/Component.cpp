/*
 * Gives a component its name for logs, its enabled state, its end, its timed operations and its
 * routines. It keeps little itself: state changes and destruction go to the runtime's lifecycle,
 * timers to its invocations, and routines to its routine runner, all reached through the owning
 * object. An operation has to be registered by name before Schedule accepts it, and RunOperation
 * looks that name up again when it runs.
 */
#include "engine/Component.h"

#include <cxxabi.h>

#include <cstdlib>
#include <exception>
#include <memory>
#include <stdexcept>
#include <string>
#include <typeinfo>

#include "engine/Log.h"
#include "engine/Runtime.h"
#include "engine/ScreenObject.h"

namespace velmora::engine {

Component::~Component() = default;

Runtime& Component::GetRuntime() const { return object_->GetRuntime(); }

std::string Component::TypeName() const {
  const char* mangled = typeid(*this).name();
  int status = 0;
  std::unique_ptr<char, decltype(&std::free)> demangled(
      abi::__cxa_demangle(mangled, nullptr, nullptr, &status), &std::free);
  // A failed demangling falls back to the raw name. For a plain class, "velmora::engine::Button"
  // has its last "::" at 15, so 17 characters go and "Button" is left.
  std::string name = status == 0 && demangled ? demangled.get() : mangled;
  // Namespaces off, unless the name is a template (its arguments hold "::" too).
  if (name.find('<') == std::string::npos) {
    if (const size_t colon = name.rfind("::"); colon != std::string::npos) name.erase(0, colon + 2);
  }
  return name;
}

std::string Component::Describe() const {
  return TypeName() + " on \"" + (object_ != nullptr ? object_->Name() : std::string()) + "\"";
}

void Component::SetEnabled(bool enabled) {
  if (enabled_ == enabled) return;
  enabled_ = enabled;
  if (object_ != nullptr && state_ != ComponentState::Destroyed)
    GetRuntime().Lifecycle().UpdateLive(*this);
}

void Component::Destroy() {
  if (destroyQueued_ || object_ == nullptr) return;
  // The flag makes later calls return early, so a component is queued for destruction once.
  destroyQueued_ = true;
  GetRuntime().Lifecycle().QueueDestruction(*this);
}

double Component::NextFrameWork() const {
  return emptySteps_ == kAllStepsEmpty ? kNoWorkDue : kWorkNextFrame;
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
  // Checked before the state, so an unknown name throws even on a destroyed component, where a
  // known one is ignored.
  if (operations_.find(name) == operations_.end()) {
    throw std::invalid_argument("no operation named \"" + std::string(name) +
                                "\" is registered on this component");
  }
  if (state_ == ComponentState::Destroyed) return;
  Runtime& runtime = GetRuntime();
  // The due time is absolute on the chosen clock: at 12.0 a delay of 0.5 gives 12.5. The flag goes
  // along because the two clocks can differ.
  const double now = realtime ? runtime.UnscaledTime() : runtime.Time();
  runtime.Invocations().Schedule(*this, std::string(name), now + delaySeconds, realtime);
}

void Component::Cancel(std::string_view name) { GetRuntime().Invocations().Cancel(*this, name); }

void Component::CancelAll() { GetRuntime().Invocations().CancelAll(*this); }

bool Component::IsScheduled(std::string_view name) const {
  return GetRuntime().Invocations().IsScheduled(*this, name);
}

void Component::RunOperation(const std::string& name) {
  // The name is resolved at run time, so an operation registered again after scheduling runs in
  // its newest form.
  auto it = operations_.find(name);
  if (it == operations_.end() || !it->second) return;
  // A copy, so that the operation may re-register itself while it runs.
  auto operation = it->second;
  try {
    operation();
  } catch (...) {
    Log::Error("The timed invocation \"" + name + "\" of " + Describe() +
               " failed: " + Log::Describe(std::current_exception()));
  }
}

RoutineHandle Component::StartRoutine(Routine routine) {
  if (!IsAlive() || !Object().ActiveInHierarchy()) {
    Log::Warning("A routine was not started because the object \"" + Object().Name() +
                 "\" is inactive");
    return {};
  }
  return GetRuntime().Routines().Start(*this, std::move(routine));
}

void Component::StopRoutine(const RoutineHandle& handle) { GetRuntime().Routines().Stop(handle); }

void Component::StopAllRoutines() { GetRuntime().Routines().StopAll(*this); }

}  // namespace velmora::engine
