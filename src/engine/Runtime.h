#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/AppSettings.h"
#include "engine/AsyncOperation.h"
#include "engine/Component.h"
#include "engine/FrameClock.h"
#include "engine/FrameHookHandle.h"
#include "engine/InvocationScheduler.h"
#include "engine/KeyValueStore.h"
#include "engine/MainThreadQueue.h"
#include "engine/Ref.h"
#include "engine/RoutineScheduler.h"
#include "engine/Scene.h"
#include "engine/ScreenObject.h"

namespace velmora::engine {

// Owns the clock state, the loaded scenes, the surviving objects, the timed
// invocations, the routines, the main-thread queue and the app-level settings.
// One runtime is current per process (the last one constructed of those still
// alive); a clock
// (VirtualClock in tests, RealClock in the executable) drives its frames.
//
// One frame, in this order:
//  1. work posted from other threads, then the pumps (network I/O), so their
//     callbacks see the state the previous frame left;
//  2. background scene loads and unloads requested earlier complete, so a
//     routine waiting for one resumes in this frame;
//  3. fixed steps due at the new time;
//  4. first-frame steps of newly active components, then every per-frame step;
//  5. frame systems (tweens), then due timed invocations, then routines;
//  6. late-frame steps, then end-of-frame routines;
//  7. a single scene load requested during the frame, then destruction of
//     everything marked during it, last, because work earlier in the frame may
//     still reach those objects.
class Runtime {
 public:
  explicit Runtime(std::filesystem::path dataDirectory = {});
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  static Runtime& Current();  // throws std::logic_error when none exists
  static bool HasCurrent();

  // --- frames and time (main thread) ---
  void Tick(double deltaSeconds);
  double Time() const { return clock_.Time(); }  // scaled seconds since start
  double UnscaledTime() const { return clock_.UnscaledTime(); }
  double DeltaTime() const { return clock_.DeltaTime(); }
  unsigned long long FrameCount() const { return clock_.FrameCount(); }
  double TimeScale() const { return clock_.TimeScale(); }
  void SetTimeScale(double scale) { clock_.SetTimeScale(scale); }
  double FixedDeltaTime() const { return clock_.FixedDeltaTime(); }
  void SetFixedDeltaTime(double seconds) { clock_.SetFixedDeltaTime(seconds); }

  // --- scenes ---
  void RegisterScene(std::string name, SceneBuilder builder);
  bool HasScene(std::string_view name) const;
  // Replaces every loaded scene at the end of the frame; surviving objects stay.
  void LoadScene(std::string_view name);
  // Adds the scene in the background; done in a later frame. With no scene
  // registered under `name` the operation fails in that frame instead.
  std::shared_ptr<AsyncOperation> LoadSceneAdditiveAsync(std::string_view name);
  // Unloads, in the background, a scene of that name loaded now (never one
  // loaded later under the same name); nullptr when none is loaded whose
  // unload is not already on its way.
  std::shared_ptr<AsyncOperation> UnloadSceneAsync(std::string_view name);
  size_t SceneCount() const { return scenes_.size(); }
  Scene& SceneAt(size_t index) const { return *scenes_.at(index); }
  Scene* FindScene(std::string_view name) const;
  // A new root object in the first loaded scene, or a surviving one if none is loaded.
  ScreenObject& CreateObject(std::string name);
  std::vector<ScreenObject*> SurvivingObjects() const;

  // The first active and enabled component of kind T in the loaded scenes.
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

  // --- cross-thread work ---
  // Safe from any thread: runs `work` on the main thread at the next frame start.
  void Post(std::function<void()> work);
  // Called at the start of every frame on the main thread (network I/O pumps),
  // in the order they were added, until the handle is dropped. `name` is used
  // when the pump fails.
  [[nodiscard]] FrameHookHandle AddPump(std::function<void()> pump, std::string name = {});
  // A per-frame service outside the component tree (the tweens): called with
  // the frame's scaled delta after the components' per-frame step and before
  // the timed invocations, until the handle is dropped.
  [[nodiscard]] FrameHookHandle AddSystem(std::function<void(double)> update,
                                          std::string name = {});

  // --- app-level state ---
  AppSettings& Settings() { return settings_; }
  KeyValueStore& Preferences() { return preferences_; }
  const std::filesystem::path& DataDirectory() const { return dataDirectory_; }
  void SetDataDirectory(std::filesystem::path path) { dataDirectory_ = std::move(path); }
  void Quit() { quitRequested_ = true; }
  bool QuitRequested() const { return quitRequested_; }
  bool HasFocus() const { return focus_; }
  void SetFocus(bool focus);  // tells every active component
  void PressBackKey() { backKeyPending_ = true; }
  bool BackKeyDown() const { return backKeyDown_; }  // during the frame after the press

  InvocationScheduler& Invocations() { return invocations_; }
  RoutineScheduler& Routines() { return routines_; }

 private:
  friend class ScreenObject;
  friend class Component;
  friend class Scene;

  struct PendingSceneOperation {
    bool load;
    std::string name;
    unsigned long long scene;  // the scene to unload, by serial
    std::shared_ptr<AsyncOperation> operation;
  };

  void RunPosted();
  template <class Call>
  void RunHooks(std::vector<std::shared_ptr<detail::FrameHook>>& hooks, const char* kind,
                Call call);
  void RunSceneOperations();
  void RunFixedSteps();
  void RunFirstFrames();
  template <class Hook>
  void ForEachLive(Hook hook);
  Scene& BuildScene(const std::string& name);
  void UnloadScene(Scene& scene);
  void ActivateScene(Scene& scene);
  void DestroyQueued();

  // Tells components of `object`'s subtree about (de)activation.
  void RefreshActivation(ScreenObject& object);
  // Enables or disables one component to match its flag and its object.
  void UpdateLive(Component& component);
  void CreateComponent(Component& component);
  // Runs one hook of a component; a failure is logged and the frame goes on.
  template <class Hook>
  static void Guarded(const char* hookName, Component& component, Hook hook);
  void Register(Component& component);
  void DestroyObjectNow(ScreenObject& object);
  void DestroyComponentNow(Component& component);
  std::unique_ptr<ScreenObject> Detach(ScreenObject& object);

  std::filesystem::path dataDirectory_;
  AppSettings settings_;
  KeyValueStore preferences_;
  InvocationScheduler invocations_;
  RoutineScheduler routines_;

  FrameClock clock_;

  std::map<std::string, SceneBuilder, std::less<>> builders_;
  std::vector<std::unique_ptr<Scene>> scenes_;
  unsigned long long nextSceneSerial_ = 1;
  std::vector<std::unique_ptr<ScreenObject>> surviving_;
  std::vector<PendingSceneOperation> pendingSceneOperations_;
  std::string pendingSingleLoad_;
  bool hasPendingSingleLoad_ = false;
  std::vector<Ref<Component>> components_;  // in order of creation
  std::vector<Ref<ScreenObject>> destroyQueue_;
  std::vector<Ref<Component>> componentDestroyQueue_;

  MainThreadQueue posted_;
  // After the queue: the hooks, and what they hold, end before it.
  std::vector<std::shared_ptr<detail::FrameHook>> pumps_;
  std::vector<std::shared_ptr<detail::FrameHook>> systems_;

  bool quitRequested_ = false;
  bool focus_ = true;
  bool backKeyPending_ = false;
  bool backKeyDown_ = false;
};

}  // namespace velmora::engine
