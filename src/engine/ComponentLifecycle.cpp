/*
 * Moves components through their states and calls the matching hooks. The new state is written
 * before the hook runs, so a hook that calls back in sees it. Tree changes pass through
 * RefreshActivation to Create or UpdateLive, while the frame's walks go over components_ by index.
 * Destruction is queued, and DestroyQueued carries it out. Hooks may add, disable or destroy
 * components along the way, so the loops work on Ref copies or check each entry at its turn.
 */
#include "engine/ComponentLifecycle.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <string>

#include "engine/InvocationScheduler.h"
#include "engine/Log.h"
#include "engine/MainThread.h"
#include "engine/RoutineScheduler.h"
#include "engine/ScreenObject.h"

namespace velmora::engine {

namespace {

constexpr int kMaxFirstFramePasses = 64;

}  // namespace

template <class Step>
void ComponentLifecycle::Guarded(const char* stepName, Component& component, Step step) {
  // A throwing step does not undo the state written before it: a component whose OnCreated fails
  // is still Created and can be enabled.
  try {
    step();
  } catch (...) {
    Log::Error(std::string(stepName) + " of " + component.Describe() +
               " failed: " + Log::Describe(std::current_exception()));
  }
}

// --- as the tree changes ---

void ComponentLifecycle::Register(Component& component) {
  CheckMainThread();
  components_.push_back(&component);
}

void ComponentLifecycle::Create(Component& component) {
  CheckMainThread();
  // Keeps creation to once per component, nested calls included, since the state changes before
  // the hook.
  if (component.state_ != ComponentState::Uncreated) return;
  component.state_ = ComponentState::Created;
  Guarded("The creation step", component, [&] { component.OnCreated(); });
  UpdateLive(component);
}

void ComponentLifecycle::UpdateLive(Component& c) {
  CheckMainThread();
  const bool shouldLive =
      c.IsAlive() && c.enabled_ && !c.destroyQueued_ && c.object_->ActiveInHierarchy();
  // Leaving Created leads to Enabled, with the first frame still owed. The other inactive state,
  // Disabled, goes straight back to Running, so OnFirstFrame does not run twice.
  if (shouldLive && !c.IsActiveAndEnabled()) {
    c.state_ =
        c.state_ == ComponentState::Created ? ComponentState::Enabled : ComponentState::Running;
    Guarded("The enabling step", c, [&] { c.OnEnabled(); });
  } else if (!shouldLive && c.IsActiveAndEnabled()) {
    // A component switched off before its first frame returns to Created, which keeps that first
    // frame pending for the next enabling.
    c.state_ =
        c.state_ == ComponentState::Enabled ? ComponentState::Created : ComponentState::Disabled;
    Guarded("The disabling step", c, [&] { c.OnDisabled(); });
  }
}

void ComponentLifecycle::RefreshActivation(ScreenObject& object) {
  CheckMainThread();
  const bool active = object.ActiveInHierarchy();
  if (active != object.wasActiveInHierarchy_) {
    // Written before any hook, so a nested refresh of the same object compares against the new
    // value and does not repeat the change.
    object.wasActiveInHierarchy_ = active;
    // Refs to a snapshot, because a hook may add to or erase from the object's own list while this
    // loop runs.
    std::vector<Ref<Component>> components;
    for (const auto& c : object.components_) components.emplace_back(c.get());
    for (auto& ref : components) {
      Component* c = ref.get();
      if (c == nullptr) continue;
      if (active) {
        // A creation step may hide its own object; the rest then wait.
        if (!object.wasActiveInHierarchy_) break;
        if (c->state_ == ComponentState::Uncreated) {
          Create(*c);
        } else {
          UpdateLive(*c);
        }
      } else {
        UpdateLive(*c);
        // Needed for components that were already disabled as well: disabling alone leaves
        // routines running, and UpdateLive does nothing for them.
        routines_.StopAll(*c);
      }
    }
  }
  std::vector<Ref<ScreenObject>> children;
  // Children are visited even when this object did not change, and each compares with its own
  // remembered value.
  for (const auto& child : object.children_) children.emplace_back(child.get());
  for (auto& ref : children) {
    if (ScreenObject* child = ref.get()) RefreshActivation(*child);
  }
}

void ComponentLifecycle::QueueDestruction(ScreenObject& object) {
  CheckMainThread();
  // Queuing an object twice is harmless: after the first destruction the second Ref reads empty
  // and is skipped.
  objectsToDestroy_.push_back(&object);
}

void ComponentLifecycle::QueueDestruction(Component& component) {
  CheckMainThread();
  componentsToDestroy_.push_back(&component);
}

void ComponentLifecycle::DestroyNow(ScreenObject& object) {
  CheckMainThread();
  object.destroyQueued_ = true;
  RefreshActivation(object);  // disabling steps of the whole subtree
  // Destruction steps, children first, then the object itself.
  std::vector<Ref<ScreenObject>> children;
  for (const auto& child : object.children_) children.emplace_back(child.get());
  for (auto& ref : children) {
    if (ScreenObject* child = ref.get()) DestroyNow(*child);
  }
  while (!object.components_.empty()) DestroyNow(*object.components_.back());
  std::unique_ptr<ScreenObject> owned = object.DetachFromOwner();
  // `owned` is released here; every Ref to the object reads empty from now on.
}

void ComponentLifecycle::DestroyNow(Component& c) {
  CheckMainThread();
  if (c.state_ == ComponentState::Destroyed) return;
  c.destroyQueued_ = true;
  // The mark set above makes shouldLive false, so an active component gets its disabling step
  // here, before its destruction step.
  UpdateLive(c);
  routines_.StopAll(c);
  invocations_.CancelAll(c);
  // Read before the state is overwritten; a component that was never created gets no destruction
  // step.
  const bool created = c.state_ != ComponentState::Uncreated;
  c.state_ = ComponentState::Destroyed;
  if (created) Guarded("The destruction step", c, [&] { c.OnDestroyed(); });
  // Again after the step, which may have reached the schedulers itself.
  routines_.StopAll(c);
  invocations_.CancelAll(c);
  auto& list = c.object_->components_;
  // Erasing the owning pointer deletes the component, so `c` must not be used after this. Its
  // entry in components_ stays, reading empty, until ForgetDestroyed.
  std::erase_if(list, [&](const std::unique_ptr<Component>& p) { return p.get() == &c; });
}

// --- the frame's walks ---

template <class Hook>
void ComponentLifecycle::ForEachActive(Hook hook) {
  CheckMainThread();
  // Components added during the walk wait for the next frame.
  const size_t count = components_.size();
  // An index stays valid when a hook adds a component and the vector reallocates; an iterator
  // would not.
  for (size_t i = 0; i < count; ++i) {
    Component* c = components_[i].get();
    if (c != nullptr && c->IsActiveAndEnabled()) hook(*c);
  }
}

void ComponentLifecycle::RunStartedStep(const char* stepName, void (Component::*step)(),
                                        unsigned emptyMark) {
  ForEachActive([&](Component& c) {
    // The base step sets its empty mark on the first call, so a component without an override is
    // called once and then skipped. An override must not call the base step, or it would be
    // skipped too.
    if (c.state_ != ComponentState::Running || (c.emptySteps_ & emptyMark) != 0) return;
    Guarded(stepName, c, [&] { (c.*step)(); });
  });
}

void ComponentLifecycle::RunFrameSteps() {
  RunStartedStep("The per-frame step", &Component::OnFrame, Component::kEmptyFrameStep);
}

void ComponentLifecycle::RunLateFrameSteps() {
  RunStartedStep("The late-frame step", &Component::OnLateFrame, Component::kEmptyLateFrameStep);
}

void ComponentLifecycle::RunFixedStep() {
  RunStartedStep("The fixed step", &Component::OnFixedStep, Component::kEmptyFixedStep);
}

double ComponentLifecycle::NextFrameWork() const {
  CheckMainThread();
  double next = kNoWorkDue;
  for (const auto& ref : components_) {
    const Component* c = ref.get();
    if (c == nullptr || !c->IsActiveAndEnabled()) continue;
    if (c->state_ == ComponentState::Enabled) return kWorkNextFrame;
    next = std::min(next, c->NextFrameWork());
    // kWorkNextFrame is minus infinity, so no later component can lower the result.
    if (next == kWorkNextFrame) return next;
  }
  return next;
}

void ComponentLifecycle::TellFocus(bool focus) {
  ForEachActive(
      [&](Component& c) { Guarded("The focus step", c, [&] { c.OnFocusChanged(focus); }); });
}

bool ComponentLifecycle::RunFirstFrames() {
  CheckMainThread();
  bool ranAnyPass = false;
  auto waiting = [](const Component* c) {
    return c != nullptr && c->state_ == ComponentState::Enabled;
  };
  for (int pass = 0; pass < kMaxFirstFramePasses; ++pass) {
    bool ranAny = false;
    // The size is read anew each time, so components added by a first-frame step are reached in
    // the same pass. Further passes serve those enabled behind the index: if entry 5 enables entry
    // 2, entry 2 starts in the next pass.
    for (size_t i = 0; i < components_.size(); ++i) {
      Component* c = components_[i].get();
      if (!waiting(c)) continue;
      // Set before the step, so a step that throws is not tried again.
      c->state_ = ComponentState::Running;
      ranAny = true;
      Guarded("The first-frame step", *c, [&] { c->OnFirstFrame(); });
    }
    if (!ranAny) return ranAnyPass;
    ranAnyPass = true;
  }
  const auto left = std::count_if(components_.begin(), components_.end(),
                                  [&](const Ref<Component>& ref) { return waiting(ref.get()); });
  // The last pass may have started everything that was waiting, in which case there is nothing to
  // warn about.
  if (left > 0) {
    // Components that keep enabling further ones: the rest start next frame.
    Log::Warning("First-frame steps reached " + std::to_string(kMaxFirstFramePasses) +
                 " passes in one frame; " + std::to_string(left) +
                 " components wait for the next frame");
  }
  return true;
}

bool ComponentLifecycle::DestroyQueued() {
  CheckMainThread();
  const bool any = !objectsToDestroy_.empty() || !componentsToDestroy_.empty();
  while (!objectsToDestroy_.empty() || !componentsToDestroy_.empty()) {
    // Moved out first, because destruction steps may queue more while this batch is walked. The
    // outer loop takes those in another round, until both lists stay empty.
    auto components = std::move(componentsToDestroy_);
    componentsToDestroy_.clear();
    for (auto& ref : components) {
      if (Component* c = ref.get()) DestroyNow(*c);
    }
    auto objects = std::move(objectsToDestroy_);
    objectsToDestroy_.clear();
    for (auto& ref : objects) {
      if (ScreenObject* o = ref.get()) DestroyNow(*o);
    }
  }
  return any;
}

void ComponentLifecycle::ForgetDestroyed() {
  CheckMainThread();
  // Erasing shifts the entries, so this must not run while a walk over components_ is under way.
  std::erase_if(components_, [](const Ref<Component>& ref) { return ref.get() == nullptr; });
}

}  // namespace velmora::engine
