#include "engine/TweenSystem.h"

#include <algorithm>
#include <exception>
#include <string>

#include "engine/Log.h"
#include "engine/MainThread.h"
#include "engine/Ref.h"
#include "engine/Runtime.h"
#include "engine/ScreenObject.h"
#include "engine/Tween.h"

namespace velmora::engine {

namespace {

constexpr const char* kObjectName = "Tweens";

// The last system handed out; a Ref, so a destroyed runtime's reads as empty.
Ref<TweenSystem> lastSystem;

}  // namespace

TweenSystem& TweenSystem::Of(Runtime& runtime) {
  CheckMainThread();
  if (TweenSystem* cached = lastSystem.get();
      cached != nullptr && &cached->GetRuntime() == &runtime) {
    return *cached;
  }
  for (ScreenObject* object : runtime.SurvivingObjects()) {
    if (object->IsDestroyQueued()) continue;
    if (auto* system = object->GetComponent<TweenSystem>()) {
      lastSystem = system;
      return *system;
    }
  }
  ScreenObject& object = runtime.CreateObject(kObjectName);
  object.MarkSurvivesSceneChanges();
  object.SetHidden(true);
  auto& system = object.AddComponent<TweenSystem>();
  lastSystem = &system;
  return system;
}

void TweenSystem::OnCreated() {
  frameHook_ =
      GetRuntime().AddSystem([this](double) { UpdateFrame(); }, "tweens",
                             [this] { return tweens_.empty() ? kNoWorkDue : kWorkNextFrame; });
}

void TweenSystem::OnDestroyed() {
  frameHook_.Reset();
  KillAll();
}

void TweenSystem::Add(std::shared_ptr<Tween> tween) {
  CheckMainThread();
  if (tween) tweens_.push_back(std::move(tween));
}

size_t TweenSystem::ActiveCount() const {
  return static_cast<size_t>(std::count_if(tweens_.begin(), tweens_.end(),
                                           [](const auto& tween) { return tween->IsActive(); }));
}

void TweenSystem::KillAll() {
  CheckMainThread();
  auto tweens = std::move(tweens_);
  tweens_.clear();
  for (auto& tween : tweens) tween->Kill();
}

void TweenSystem::UpdateFrame() {
  CheckMainThread();
  // Absolute scaled time rather than summed deltas: a tween made earlier in
  // this frame has not run for a frame yet.
  const double now = GetRuntime().Time();
  // A snapshot: tweens added meanwhile wait for the next frame, and a
  // completion callback may kill every tween and clear the list.
  const std::vector<std::shared_ptr<Tween>> snapshot = tweens_;
  for (const auto& tween : snapshot) {
    try {
      tween->Update(now);
    } catch (...) {
      tween->Kill();
      Log::Error("A tween failed: " + Log::Describe(std::current_exception()));
    }
  }
  std::erase_if(tweens_, [](const auto& tween) { return !tween->IsActive(); });
}

}  // namespace velmora::engine
