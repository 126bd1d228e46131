#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/AppSettings.h"
#include "engine/AsyncOperation.h"
#include "engine/ComponentLifecycle.h"
#include "engine/FrameClock.h"
#include "engine/FrameHookHandle.h"
#include "engine/FrameHookList.h"
#include "engine/InvocationScheduler.h"
#include "engine/KeyValueStore.h"
#include "engine/MainThreadQueue.h"
#include "engine/ReadableWatchList.h"
#include "engine/RoutineScheduler.h"
#include "engine/Scene.h"
#include "engine/SceneManager.h"
#include "engine/ScreenObject.h"
#include "engine/WakeDescriptorList.h"
#include "engine/WakeSignal.h"

namespace velmora::engine {

// Drives the frames of one runtime over its parts: the frame clock, the
// scene manager, the components' lifecycle, the timed invocations, the
// routines, the main-thread queue and the app-level settings. One runtime is
// current per process (the last one constructed of those still alive); a
// clock (VirtualClock in tests, RealClock in the executable) calls Tick.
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
// Between two frames, the real clock runs work posted meanwhile as soon as it
// arrives (RunPostedBetweenFrames), in the order posted, and nothing else:
// such work sees the state the frame before left, as step 1 would.
// After a frame in which nothing happened but frame steps, while no part has
// work due (NextFrameWork), the real clock rests instead of running empty
// frames: until the first due time, posted work, a Wake or a readable
// descriptor of WakeWhenReadable; the frame after it has the time rested
// added to both clocks.
// Checks it runs on the main thread (CheckMainThread), except in Post and Wake.
class Runtime {
 public:
  explicit Runtime(std::filesystem::path dataDirectory = {});
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  static Runtime& Current();  // throws std::logic_error when none exists
  static bool HasCurrent();

  // --- frames and time ---
  // `restedSeconds`: time before the frame's own span in which nothing was due.
  void Tick(double deltaSeconds, double restedSeconds = 0.0);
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
  bool HasScene(std::string_view name) const { return scenes_.Has(name); }
  // Replaces every loaded scene at the end of the frame; surviving objects stay.
  void LoadScene(std::string_view name);
  // Adds the scene in the background; done in a later frame. With no scene
  // registered under `name` the operation fails in that frame instead.
  std::shared_ptr<AsyncOperation> LoadSceneAdditiveAsync(std::string_view name);
  // Unloads, in the background, a scene of that name loaded now (never one
  // loaded later under the same name); nullptr when none is loaded whose
  // unload is not already on its way.
  std::shared_ptr<AsyncOperation> UnloadSceneAsync(std::string_view name);
  size_t SceneCount() const { return scenes_.Count(); }
  Scene& SceneAt(size_t index) const { return scenes_.At(index); }
  Scene* FindScene(std::string_view name) const { return scenes_.Find(name); }
  // A new root object in the first loaded scene, or a surviving one if none is loaded.
  ScreenObject& CreateObject(std::string name);
  std::vector<ScreenObject*> SurvivingObjects() const { return scenes_.Survivors(); }

  // The first active and enabled component of kind T in the loaded scenes.
  template <class T>
  T* FindFirstActive() const {
    return lifecycle_.FindFirstActive<T>();
  }

  // --- cross-thread work ---
  // Safe from any thread: runs `work` on the main thread at the next frame
  // start, or between frames as soon as the clock waits (WaitForPostedWork).
  void Post(std::function<void()> work);
  // Between frames, for the real clock: runs the work posted since the last
  // batch, in the order posted, seeing the time `sinceFrameSeconds` (unscaled)
  // after the frame began. Work it posts waits for the next batch.
  void RunPostedBetweenFrames(double sinceFrameSeconds);
  // Blocks until `deadline`, or less while work is posted or Wake is called;
  // true when woken early. Main thread.
  bool WaitForPostedWork(std::chrono::steady_clock::time_point deadline);
  // Any thread, and safe from a signal handler: ends the current or the next
  // WaitForPostedWork or Rest at once.
  void Wake() { wake_.Notify(); }
  // Between frames, when the next frame need not come yet: the unscaled time
  // at which some part next has work of its own, kWorkNextFrame, or kNoWorkDue.
  // The next frame is due at once after a frame or a batch of posted work that
  // ran posted work, timed invocations, routines, first-frame steps, a scene
  // change or destruction, and while the back key or a scene operation waits.
  double NextFrameWork();
  // Blocks until `until` (its largest value: no limit), posted work, Wake, or
  // a readable descriptor of WakeWhenReadable. Main thread.
  WakeSignal::Woken Rest(std::chrono::steady_clock::time_point until);
  // A descriptor (console input) whose readiness asks for a frame: it ends a
  // Rest. Until the handle is dropped.
  [[nodiscard]] FrameHookHandle WakeWhenReadable(int fd, std::string name = {});
  // A descriptor that a thread of its own reads and posts from (the browser's
  // pipe): the waits between frames and the rests watch it too, so the main
  // thread wakes with that thread and not after its post (WakeDescriptorList).
  // The descriptor must stay open until the handle is dropped.
  [[nodiscard]] FrameHookHandle WakeWithReader(int fd, std::string name = {});
  // Called at the start of every frame (network I/O pumps), in the order
  // they were added, until the handle is dropped. `name` is used when the
  // pump fails.
  // `nextWork` says when the pump next has work of its own (NextFrameWork);
  // without it, every frame.
  [[nodiscard]] FrameHookHandle AddPump(std::function<void()> pump, std::string name = {},
                                        std::function<double()> nextWork = {});
  // A descriptor whose readiness tells of a change (a file watch's queue),
  // polled without waiting at the start of every batch of posted work, after
  // the batch is taken and before its first item: `onReadable` runs then, on
  // the main thread, when it is readable. So work posted after a change that
  // the descriptor reports at once (inotify does, within the changing call)
  // sees what `onReadable` did about it. Until the handle is dropped.
  [[nodiscard]] FrameHookHandle WatchReadable(int fd, std::function<void()> onReadable,
                                              std::string name = {});
  // The batch of posted work running now, once its watched descriptors were
  // polled (numbered from 1, in the order begun); 0 outside posted work, also
  // in a frame that posted work runs (a nested frame) but for its own batch.
  unsigned long long PostedBatch() const { return postedBatch_; }
  // The number of the last batch begun, 0 before the first.
  unsigned long long LastPostedBatch() const { return postedBatches_; }
  // A per-frame service outside the component tree (the tweens): called with
  // the frame's scaled delta after the components' per-frame step and before
  // the timed invocations, until the handle is dropped.
  [[nodiscard]] FrameHookHandle AddSystem(std::function<void(double)> update, std::string name = {},
                                          std::function<double()> nextWork = {});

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
  // The tree's classes reach the parts that keep it.
  friend class Component;
  friend class Scene;
  friend class ScreenObject;
  ComponentLifecycle& Lifecycle() { return lifecycle_; }
  SceneManager& Scenes() { return scenes_; }

  void RunPosted();

  std::filesystem::path dataDirectory_;
  AppSettings settings_;
  KeyValueStore preferences_;
  FrameClock clock_;
  InvocationScheduler invocations_;
  RoutineScheduler routines_;
  ComponentLifecycle lifecycle_;
  SceneManager scenes_;
  WakeSignal wake_;  // notified when posted work begins a batch
  MainThreadQueue posted_;
  // After the queue: the hooks, and what they hold, end before it.
  FrameHookList pumps_{"frame pump"};
  FrameHookList systems_{"frame system"};
  ReadableWatchList watched_;
  WakeDescriptorList descriptors_;
  bool eventful_ = false;        // the last frame, or posted work since, did more than frame steps
  double toldDue_ = kNoWorkDue;  // what NextFrameWork last answered
  unsigned long long postedBatch_ = 0;
  unsigned long long postedBatches_ = 0;

  bool quitRequested_ = false;
  bool focus_ = true;
  bool backKeyPending_ = false;
  bool backKeyDown_ = false;
};

}  // namespace velmora::engine
