#include "engine/AppThread.h"

#include <exception>
#include <stdexcept>
#include <string>
#include <utility>

#include "engine/Log.h"
#include "engine/Runtime.h"
#include "engine/ScreenObject.h"

namespace velmora::engine {

using velmora::engine::Log;
using velmora::engine::Ref;
using velmora::engine::Runtime;

void AppThread::initAppThread(bool visible) {
  if (LiveInstance()) return;
  Runtime& runtime = Runtime::Current();
  if (!runtime.Settings().IsPlaying()) return;

  velmora::engine::ScreenObject& object = runtime.CreateObject("MainThreadExecuter");
  if (!visible) object.SetHidden(true);
  object.MarkSurvivesSceneChanges();
  AppThread& dispatcher = object.AddComponent<AppThread>();
  std::lock_guard lock(instanceLock);
  instance = &dispatcher;
}

void AppThread::executeInFrame(Action action) {
  Queue(actionQueuesFrameFuncLock, actionQueuesFrameFunc, noActionQueueToExecuteFrameFunc,
        std::move(action));
}

void AppThread::executeInLateFrame(Action action) {
  Queue(actionQueuesLateFrameFuncLock, actionQueuesLateFrameFunc,
        noActionQueueToExecuteLateFrameFunc, std::move(action));
}

void AppThread::executeInFixedStep(Action action) {
  Queue(actionQueuesFixedStepFuncLock, actionQueuesFixedStepFunc,
        noActionQueueToExecuteFixedStepFunc, std::move(action));
}

void AppThread::executeRoutine(RoutineFactory action) {
  if (!action) throw std::invalid_argument("action must not be empty");
  if (!LiveInstance()) return;
  executeInFrame([factory = std::move(action)] {
    // The dispatcher live when this runs, which need not be the one seen above.
    const Ref<AppThread> dispatcher = LiveInstance();
    if (!dispatcher) return;
    dispatcher->StartRoutine(factory());
  });
}

void AppThread::OnCreated() {
  Object().MarkSurvivesSceneChanges();
  std::lock_guard lock(instanceLock);
  // A dispatcher a scene carries becomes the live one when there is none.
  if (!instance) instance = this;
}

void AppThread::OnDisabled() {
  std::lock_guard lock(instanceLock);
  if (instance.get() == this) instance = nullptr;
}

void AppThread::OnFrame() {
  RunBatch(actionQueuesFrameFuncLock, actionQueuesFrameFunc, noActionQueueToExecuteFrameFunc,
           actionCopiedQueueFrameFunc);
}

void AppThread::OnLateFrame() {
  RunBatch(actionQueuesLateFrameFuncLock, actionQueuesLateFrameFunc,
           noActionQueueToExecuteLateFrameFunc, actionCopiedQueueLateFrameFunc);
}

void AppThread::OnFixedStep() {
  RunBatch(actionQueuesFixedStepFuncLock, actionQueuesFixedStepFunc,
           noActionQueueToExecuteFixedStepFunc, actionCopiedQueueFixedStepFunc);
}

Ref<AppThread> AppThread::LiveInstance() {
  std::lock_guard lock(instanceLock);
  return instance;
}

void AppThread::Queue(std::mutex& lock, std::vector<Action>& queue, std::atomic<bool>& empty,
                      Action action) {
  if (!action) throw std::invalid_argument("action must not be empty");
  std::lock_guard guard(lock);
  queue.push_back(std::move(action));
  empty.store(false, std::memory_order_release);
}

void AppThread::RunBatch(std::mutex& lock, std::vector<Action>& queue, std::atomic<bool>& empty,
                         std::vector<Action>& batch) {
  if (empty.load(std::memory_order_acquire)) return;
  batch.clear();
  {
    std::lock_guard guard(lock);
    for (Action& action : queue) batch.push_back(std::move(action));
    queue.clear();
    empty.store(true, std::memory_order_release);
  }
  for (Action& action : batch) {
    try {
      action();
    } catch (const std::exception& e) {
      Log::Error(
          std::string("AppThread: a queued action failed, the rest of its batch is dropped: ") +
          e.what());
      break;
    } catch (...) {
      Log::Error("AppThread: a queued action failed, the rest of its batch is dropped");
      break;
    }
  }
  // Cleared, not recreated: the capacity stays, and what the actions captured
  // is released now rather than at the next step.
  batch.clear();
}

}  // namespace velmora::engine
