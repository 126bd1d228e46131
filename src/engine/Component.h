#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "engine/FrameClock.h"
#include "engine/Ref.h"
#include "engine/Routine.h"
#include "engine/RoutineScheduler.h"

namespace velmora::engine {

class Runtime;
class ScreenObject;

// Where a component is in its life. The runtime moves it along:
//   Uncreated -> Created <-> Enabled -> Running <-> Disabled, and any -> Destroyed.
enum class ComponentState {
  Uncreated,  // its object has not yet been active in a loaded scene
  Created,    // created, inactive, its first frame still to come
  Enabled,    // active; its first-frame step comes in the next first-frame phase
  Running,    // active, first frame done: per-frame, late, fixed and focus steps
  Disabled,   // inactive after its first frame; enabled again, it runs on with no new first frame
  Destroyed,  // its destruction step has run, or it was destroyed before it was created
};

// A behaviour attached to a screen object. The runtime calls the protected
// hooks with these guarantees:
// - OnCreated: once, when the object is first active in a loaded scene, even
//   while the component itself is disabled. Every creation of a scene runs
//   before any first frame of that scene.
// - OnEnabled / OnDisabled: each time the component becomes (in)active: its
//   object active in a loaded scene and its own enabled flag set.
// - OnFirstFrame: once, in the first frame in which the component is active,
//   before its first OnFrame.
// - OnFrame, then OnLateFrame after every OnFrame of the frame; OnFixedStep at
//   the fixed rate; OnFocusChanged when the app gains or loses focus. All only
//   while active.
// - OnDestroyed: once, when the component or its object is destroyed (after
//   OnDisabled when it was active).
// Everything here runs on the main thread.
class Component : public EngineObject {
 public:
  Component() = default;
  ~Component() override;

  ScreenObject& Object() const { return *object_; }
  Runtime& GetRuntime() const;

  bool Enabled() const { return enabled_; }
  void SetEnabled(bool enabled);
  // True between OnEnabled and OnDisabled.
  bool IsActiveAndEnabled() const {
    return state_ == ComponentState::Enabled || state_ == ComponentState::Running;
  }
  ComponentState State() const { return state_; }
  // The component's class name without its namespaces, for log lines.
  std::string TypeName() const;
  // "<TypeName> on \"<object name>\"", naming the component in log lines.
  std::string Describe() const;

  // Destroys this component at the end of the frame.
  void Destroy();

  // When the frame steps of this running component next have work of their
  // own if nothing else happens (no posted work, timed call, routine or scene
  // change), as an unscaled runtime time, kWorkNextFrame or kNoWorkDue. A
  // component with a per-frame, late-frame or fixed step of its own has work
  // every frame unless it says otherwise here; one without has none.
  virtual double NextFrameWork() const;

  // Timed invocation by name, in scaled seconds (Schedule) or in unscaled
  // seconds whatever the time scale (ScheduleRealtime, for time-outs). Both
  // throw std::invalid_argument for a name that was never registered; Cancel
  // and IsScheduled cover both kinds.
  void RegisterOperation(std::string name, std::function<void()> operation);
  void Schedule(std::string_view name, double delaySeconds);
  void ScheduleRealtime(std::string_view name, double delaySeconds);
  void Cancel(std::string_view name);
  void CancelAll();
  bool IsScheduled(std::string_view name) const;

  // Routines end when the component is destroyed or its object deactivated;
  // disabling the component alone does not stop them. Starting one while the
  // object is inactive logs a warning and drops it.
  RoutineHandle StartRoutine(Routine routine);
  void StopRoutine(const RoutineHandle& handle);
  void StopAllRoutines();

 protected:
  virtual void OnCreated() {}
  virtual void OnEnabled() {}
  virtual void OnDisabled() {}
  virtual void OnFirstFrame() {}
  // The base steps note that they are empty, and are not called again.
  virtual void OnFrame() { emptySteps_ |= kEmptyFrameStep; }
  virtual void OnLateFrame() { emptySteps_ |= kEmptyLateFrameStep; }
  virtual void OnFixedStep() { emptySteps_ |= kEmptyFixedStep; }
  virtual void OnFocusChanged(bool /*hasFocus*/) {}
  virtual void OnDestroyed() {}

 private:
  friend class ComponentLifecycle;
  friend class ScreenObject;
  friend class InvocationScheduler;

  void RunOperation(const std::string& name);
  void ScheduleOn(std::string_view name, double delaySeconds, bool realtime);

  // Whether the component may be alive (OnCreated ran, not yet destroyed).
  bool IsAlive() const {
    return state_ != ComponentState::Uncreated && state_ != ComponentState::Destroyed;
  }

  static constexpr unsigned kEmptyFrameStep = 1;
  static constexpr unsigned kEmptyLateFrameStep = 2;
  static constexpr unsigned kEmptyFixedStep = 4;
  static constexpr unsigned kAllStepsEmpty = 7;

  ScreenObject* object_ = nullptr;
  unsigned emptySteps_ = 0;
  ComponentState state_ = ComponentState::Uncreated;
  // The two requests the state follows: the component's own switch, and the
  // mark that destroys it at the end of the frame (until then it runs on).
  bool enabled_ = true;
  bool destroyQueued_ = false;
  std::map<std::string, std::function<void()>, std::less<>> operations_;
};

}  // namespace velmora::engine
