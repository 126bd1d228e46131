#include "engine/Runtime.h"

#include <algorithm>
#include <exception>
#include <stdexcept>
#include <string>
#include <utility>

#include "engine/Log.h"
#include "engine/MainThread.h"

namespace velmora::engine {

namespace {

// Live runtimes, oldest first; the last one is current.
std::vector<Runtime*>& LiveRuntimes() {
  static std::vector<Runtime*> runtimes;
  return runtimes;
}

}  // namespace

Runtime::Runtime(std::filesystem::path dataDirectory)
    : dataDirectory_(std::move(dataDirectory)),
      routines_(*this),
      lifecycle_(routines_, invocations_),
      scenes_(*this, lifecycle_) {
  LiveRuntimes().push_back(this);
  detail::HoldMainThread();
}

Runtime::~Runtime() {
  CheckMainThread();
  // Scenes end first, then the surviving objects, each with its disabling and
  // destruction steps, so that components release what they hold (threads,
  // sockets) while the runtime is still whole.
  try {
    scenes_.EndEverything();
  } catch (...) {
    Log::Error("A component failed while the runtime was shutting down");
  }
  std::erase(LiveRuntimes(), this);
  detail::ReleaseMainThread();
}

Runtime& Runtime::Current() {
  if (LiveRuntimes().empty()) throw std::logic_error("no engine runtime exists");
  return *LiveRuntimes().back();
}

bool Runtime::HasCurrent() { return !LiveRuntimes().empty(); }

void Runtime::Tick(double deltaSeconds) {
  CheckMainThread();
  // A frame run by posted work is outside that work's batch until it ends.
  struct Outside {
    unsigned long long& batch;
    unsigned long long outer = std::exchange(batch, 0);
    ~Outside() { batch = outer; }
  } outside{postedBatch_};
  clock_.BeginFrame(deltaSeconds);
  backKeyDown_ = backKeyPending_;
  backKeyPending_ = false;
  // 1. posted work, then the pumps
  RunPosted();
  pumps_.RunAll(clock_.DeltaTime());
  // 2. background scene operations
  scenes_.RunBackgroundOperations();
  // 3. fixed steps
  while (clock_.TakeFixedStep()) lifecycle_.RunFixedStep();
  // 4. first frames, then per-frame steps
  lifecycle_.RunFirstFrames();
  lifecycle_.RunFrameSteps();
  // 5. frame systems, timed invocations, routines
  systems_.RunAll(clock_.DeltaTime());
  invocations_.RunDue(clock_.Time(), clock_.UnscaledTime());
  routines_.Step(false);
  // 6. late frame, then end-of-frame routines
  lifecycle_.RunLateFrameSteps();
  routines_.Step(true);
  // 7. a single load, then destruction
  scenes_.RunSingleLoad();
  lifecycle_.DestroyQueued();
  backKeyDown_ = false;
  lifecycle_.ForgetDestroyed();
}

void Runtime::RunPosted() {
  const unsigned long long outer = postedBatch_;
  posted_.RunPending(
      [](const std::exception_ptr& failure) {
        Log::Error("Work posted to the main thread failed: " + Log::Describe(failure));
        return MainThreadQueue::AfterFailure::RunTheRest;
      },
      [this] {
        // Taken after the batch: every change made before an item was posted is seen.
        const unsigned long long batch = ++postedBatches_;
        postedBatch_ = 0;
        watched_.PollOnce();
        postedBatch_ = batch;
      });
  postedBatch_ = outer;
}

void Runtime::RegisterScene(std::string name, SceneBuilder builder) {
  CheckMainThread();
  scenes_.Register(std::move(name), std::move(builder));
}

void Runtime::LoadScene(std::string_view name) {
  CheckMainThread();
  scenes_.RequestSingleLoad(name);
}

std::shared_ptr<AsyncOperation> Runtime::LoadSceneAdditiveAsync(std::string_view name) {
  CheckMainThread();
  return scenes_.RequestAdditiveLoad(name);
}

std::shared_ptr<AsyncOperation> Runtime::UnloadSceneAsync(std::string_view name) {
  CheckMainThread();
  return scenes_.RequestUnload(name);
}

ScreenObject& Runtime::CreateObject(std::string name) {
  CheckMainThread();
  return scenes_.CreateObject(std::move(name));
}

void Runtime::Post(std::function<void()> work) {
  // One wake per batch: later items find the queue taken and the loop awake.
  if (posted_.Post(std::move(work))) wake_.Notify();
}

void Runtime::RunPostedBetweenFrames(double sinceFrameSeconds) {
  CheckMainThread();
  clock_.PassBetweenFrames(sinceFrameSeconds);
  RunPosted();
}

bool Runtime::WaitForPostedWork(std::chrono::steady_clock::time_point deadline) {
  CheckMainThread();
  return wake_.WaitUntil(deadline);
}

FrameHookHandle Runtime::AddPump(std::function<void()> pump, std::string name) {
  CheckMainThread();
  std::function<void(double)> call;
  if (pump) call = [pump = std::move(pump)](double) { pump(); };
  return pumps_.Add(std::move(call), std::move(name));
}

FrameHookHandle Runtime::WatchReadable(int fd, std::function<void()> onReadable, std::string name) {
  CheckMainThread();
  return watched_.Add(fd, std::move(onReadable), std::move(name));
}

FrameHookHandle Runtime::AddSystem(std::function<void(double)> update, std::string name) {
  CheckMainThread();
  return systems_.Add(std::move(update), std::move(name));
}

void Runtime::SetFocus(bool focus) {
  CheckMainThread();
  focus_ = focus;
  lifecycle_.TellFocus(focus);
}

}  // namespace velmora::engine
