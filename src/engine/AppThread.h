#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <vector>

#include "engine/Component.h"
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
// Each step moves its whole queue into the run list under the queue's lock
// and runs the batch outside it, so an action may queue more work without
// deadlock; work queued during a batch runs in the next step of that kind,
// never in the current one. Each action runs exactly once. An action that
// throws is logged and ends its batch: the rest of the batch is discarded.
class AppThread : public velmora::engine::Component {
 public:
  using Action = std::function<void()>;
  using RoutineFactory = std::function<velmora::engine::Routine()>;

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

 private:
  static velmora::engine::Ref<AppThread> LiveInstance();
  static void Queue(std::mutex& lock, std::vector<Action>& queue, std::atomic<bool>& empty,
                    Action action);
  static void RunBatch(std::mutex& lock, std::vector<Action>& queue, std::atomic<bool>& empty,
                       std::vector<Action>& batch);

  // The live dispatcher; read from any thread by executeRoutine, so guarded.
  static inline std::mutex instanceLock;
  static inline velmora::engine::Ref<AppThread> instance;

  // Pending queues, each with its own lock, shared by all threads. The empty
  // flags are written under the queue's lock and read without it by the main
  // thread: an atomic read, so a step with nothing queued takes no lock; a
  // stale true only delays a just-queued action by one step.
  static inline std::mutex actionQueuesFrameFuncLock;
  static inline std::vector<Action> actionQueuesFrameFunc;
  std::vector<Action> actionCopiedQueueFrameFunc;
  static inline std::atomic<bool> noActionQueueToExecuteFrameFunc{true};

  static inline std::mutex actionQueuesLateFrameFuncLock;
  static inline std::vector<Action> actionQueuesLateFrameFunc;
  std::vector<Action> actionCopiedQueueLateFrameFunc;
  static inline std::atomic<bool> noActionQueueToExecuteLateFrameFunc{true};

  static inline std::mutex actionQueuesFixedStepFuncLock;
  static inline std::vector<Action> actionQueuesFixedStepFunc;
  std::vector<Action> actionCopiedQueueFixedStepFunc;
  static inline std::atomic<bool> noActionQueueToExecuteFixedStepFunc{true};
};

}  // namespace velmora::engine
