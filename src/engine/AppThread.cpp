/*
 * Three static queues take actions from any thread, and the dispatcher's frame, late-frame and
 * fixed-step hooks drain them on the main thread. A dispatcher becomes live through initAppThread
 * or OnCreated and stops being so in OnDisabled; instanceLock guards that pointer together with
 * its runtime, which Queue wakes after posting.
 */
#include "engine/AppThread.h"

#include <exception>
#include <stdexcept>
#include <string>
#include <utility>

#include "engine/Log.h"
#include "engine/Runtime.h"
#include "engine/ScreenObject.h"

namespace velmora::engine {

void AppThread::initAppThread(bool visible) {
  if (LiveInstance()) return;
  Runtime& runtime = Runtime::Current();
  if (!runtime.Settings().IsPlaying()) return;

  ScreenObject& object = runtime.CreateObject("MainThreadExecuter");
  if (!visible) object.SetHidden(true);
  object.MarkSurvivesSceneChanges();
  AppThread& dispatcher = object.AddComponent<AppThread>();
  // Locked only after AddComponent: OnCreated takes this non-recursive mutex too, so a hook run
  // inside that call would deadlock.
  std::lock_guard lock(instanceLock);
  instance = &dispatcher;
  instanceRuntime = &runtime;
}

void AppThread::executeInFrame(Action action) { Queue(frameQueue, std::move(action)); }

void AppThread::executeInLateFrame(Action action) { Queue(lateFrameQueue, std::move(action)); }

void AppThread::executeInFixedStep(Action action) { Queue(fixedStepQueue, std::move(action)); }

void AppThread::executeRoutine(RoutineFactory action) {
  if (!action) throw std::invalid_argument("action must not be empty");
  if (!LiveInstance()) return;
  // The factory is called inside the frame action, so the routine is built and started on the main
  // thread whichever thread asked.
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
  if (!instance) {
    instance = this;
    instanceRuntime = &GetRuntime();
  }
}

void AppThread::OnDisabled() {
  std::lock_guard lock(instanceLock);
  // Another dispatcher going away must leave the live one in place, so only the registered one
  // clears the pair.
  if (instance.get() == this) {
    instance = nullptr;
    instanceRuntime = nullptr;
  }
}

void AppThread::OnFrame() { RunBatch(frameQueue); }

void AppThread::OnLateFrame() { RunBatch(lateFrameQueue); }

void AppThread::OnFixedStep() { RunBatch(fixedStepQueue); }

double AppThread::NextFrameWork() const {
  const bool queued =
      frameQueue.HasPending() || lateFrameQueue.HasPending() || fixedStepQueue.HasPending();
  return queued ? kWorkNextFrame : kNoWorkDue;
}

Ref<AppThread> AppThread::LiveInstance() {
  std::lock_guard lock(instanceLock);
  return instance;
}

void AppThread::Queue(MainThreadQueue& queue, Action action) {
  if (!action) throw std::invalid_argument("action must not be empty");
  if (!queue.Post(std::move(action))) return;
  // The action is already queued, so it stays pending without a dispatcher. Holding the lock
  // through Wake keeps OnDisabled from clearing the runtime between the check and the call.
  std::lock_guard lock(instanceLock);
  if (instance && instanceRuntime != nullptr) instanceRuntime->Wake();
}

void AppThread::RunBatch(MainThreadQueue& queue) {
  queue.RunPending([](const std::exception_ptr& failure) {
    try {
      std::rethrow_exception(failure);
    } catch (const std::exception& e) {
      Log::Error(
          std::string("AppThread: a queued action failed, the rest of its batch is dropped: ") +
          e.what());
    } catch (...) {
      Log::Error("AppThread: a queued action failed, the rest of its batch is dropped");
    }
    return MainThreadQueue::AfterFailure::DropTheRest;
  });
}

}  // namespace velmora::engine
