#pragma once

#include <vector>

#include "engine/Component.h"
#include "engine/Ref.h"

namespace velmora::engine {

class InvocationScheduler;
class RoutineScheduler;
class ScreenObject;

// Moves the components of one runtime through their states (ComponentState)
// as objects become active or inactive and as objects and components are
// destroyed, and keeps every component in the order it was added, the order
// of every walk of the frame. Guarantees:
// - a component is created when its object is first active in a loaded
//   scene, even while it is disabled, and enabled right after when it may be;
// - deactivating an object disables its subtree and stops its routines;
// - destruction runs the disabling step first when the component was active,
//   then the destruction step once; an object's children go before its own
//   components; a component that was never created gets no step at all;
// - a walk sees only the components there when it began;
// - every step runs guarded: a failure is logged with the step's name and
//   the caller goes on.
// Checks it runs on the main thread (CheckMainThread).
class ComponentLifecycle {
 public:
  ComponentLifecycle(RoutineScheduler& routines, InvocationScheduler& invocations)
      : routines_(routines), invocations_(invocations) {}
  ComponentLifecycle(const ComponentLifecycle&) = delete;
  ComponentLifecycle& operator=(const ComponentLifecycle&) = delete;

  // --- as the tree changes ---
  void Register(Component& component);  // just added to an object
  void Create(Component& component);    // creation step, then enabling if it may live
  // Enables or disables one component to match its flag and its object.
  void UpdateLive(Component& component);
  // Tells the components of `object`'s subtree about (de)activation.
  void RefreshActivation(ScreenObject& object);
  // Marks for destruction at the end of the frame.
  void QueueDestruction(ScreenObject& object);
  void QueueDestruction(Component& component);
  // Destroys the object, its subtree and their components now.
  void DestroyNow(ScreenObject& object);

  // --- the frame's walks, over the components in order ---
  // First-frame steps of enabled components; one may enable further ones,
  // which get theirs in this frame as well, up to a cap of passes.
  // Whether any first-frame step ran.
  bool RunFirstFrames();
  void RunFrameSteps();
  void RunLateFrameSteps();
  void RunFixedStep();
  void TellFocus(bool focus);  // every active component, started or not
  // Destroys what was marked, and what destruction steps mark meanwhile;
  // whether there was anything.
  bool DestroyQueued();
  // Drops the references to destroyed components, after the frame's walks.
  void ForgetDestroyed();

  // The earliest next work of the components (Component::NextFrameWork):
  // the next frame while one waits for its first frame.
  double NextFrameWork() const;

  // The first active component of kind T, in order.
  template <class T>
  T* FindFirstActive() const {
    for (const auto& ref : components_) {
      Component* c = ref.get();
      if (c != nullptr && c->IsActiveAndEnabled()) {
        if (auto* typed = dynamic_cast<T*>(c)) return typed;
      }
    }
    return nullptr;
  }

 private:
  template <class Hook>
  void ForEachActive(Hook hook);
  void RunStartedStep(const char* stepName, void (Component::*step)(), unsigned emptyMark);
  template <class Step>
  static void Guarded(const char* stepName, Component& component, Step step);
  void DestroyNow(Component& component);

  RoutineScheduler& routines_;
  InvocationScheduler& invocations_;
  std::vector<Ref<Component>> components_;  // in order of creation
  std::vector<Ref<ScreenObject>> objectsToDestroy_;
  std::vector<Ref<Component>> componentsToDestroy_;
};

}  // namespace velmora::engine
