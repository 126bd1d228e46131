#pragma once

#include <functional>
#include <mutex>

#include "engine/Component.h"
#include "engine/MainThreadQueue.h"
#include "engine/Ref.h"
#include "engine/Routine.h"

namespace velmora::engine {

// Hands work from any thread to the engine's main thread, for the next
// per-frame step, the next late step (after every per-frame step of its
// frame) or the next fixed step. The dispatcher lives on a hidden screen
// object that survives scene changes; the pending queues are static and
// outlive it, so work queued while no dispatcher exists runs once the next
// one's steps begin.
//
// Each kind of step runs its own MainThreadQueue: an action may queue more
// work without deadlock, and work queued during a batch runs in the next step
// of that kind, never in the current one. Each action runs exactly once. An
// action that throws is logged and ends its batch: the rest of the batch is
// discarded.
class AppThread : public Component {
 public:
  using Action = std::function<void()>;
  using RoutineFactory = std::function<Routine()>;

  AppThread() = default;

  // Main thread. Creates the "MainThreadExecuter" object with a dispatcher
  // unless a live one exists; the object is hidden unless `visible`. Does
  // nothing outside play mode.
  static void initAppThread(bool visible = false);

  // Any thread. A null action throws std::invalid_argument naming "action"
  // and queues nothing.
  static void executeInFrame(Action action);
  static void executeInLateFrame(Action action);
  static void executeInFixedStep(Action action);

  // Any thread. Without a dispatcher the routine is dropped. Otherwise the
  // next per-frame step calls `action` and starts the routine it returns on
  // the dispatcher that is live at that moment (dropped if there is none).
  // A null factory throws std::invalid_argument naming "action".
  static void executeRoutine(RoutineFactory action);

 protected:
  void OnCreated() override;
  void OnDisabled() override;
  void OnFrame() override;
  void OnLateFrame() override;
  void OnFixedStep() override;

 public:
  // Work queued for any step: the next frame. A queue from another thread
  // wakes a resting runtime.
  double NextFrameWork() const override;

 private:
  static Ref<AppThread> LiveInstance();
  static void Queue(MainThreadQueue& queue, Action action);
  static void RunBatch(MainThreadQueue& queue);

  // The live dispatcher; read from any thread by executeRoutine, so guarded.
  static inline std::mutex instanceLock;
  static inline Ref<AppThread> instance;
  static inline Runtime* instanceRuntime = nullptr;  // the live dispatcher's, woken on a queue

  // The pending work of each kind of step, shared by all threads.
  static inline MainThreadQueue frameQueue;
  static inline MainThreadQueue lateFrameQueue;
  static inline MainThreadQueue fixedStepQueue;
};

}  // namespace velmora::engine
