#include "engine/Runtime.h"

#include <algorithm>
#include <cmath>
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

void Runtime::Tick(double deltaSeconds, double restedSeconds) {
  CheckMainThread();
  // A frame run by posted work is outside that work's batch until it ends.
  struct Outside {
    unsigned long long& batch;
    unsigned long long outer = std::exchange(batch, 0);
    ~Outside() { batch = outer; }
  } outside{postedBatch_};
  clock_.BeginFrame(deltaSeconds, restedSeconds);
  // A frame that reaches the due time last told runs that work, which may
  // change what others show: the frame after it looks again.
  eventful_ = backKeyPending_ ||
              (std::isfinite(toldDue_) && clock_.UnscaledTime() + kTimeEpsilon >= toldDue_);
  toldDue_ = kNoWorkDue;
  backKeyDown_ = backKeyPending_;
  backKeyPending_ = false;
  // 1. posted work, then the pumps
  RunPosted();
  pumps_.RunAll(clock_.DeltaTime());
  // 2. background scene operations
  if (scenes_.HasPendingWork()) eventful_ = true;
  scenes_.RunBackgroundOperations();
  // 3. fixed steps
  while (clock_.TakeFixedStep()) lifecycle_.RunFixedStep();
  // 4. first frames, then per-frame steps
  if (lifecycle_.RunFirstFrames()) eventful_ = true;
  lifecycle_.RunFrameSteps();
  // 5. frame systems, timed invocations, routines
  systems_.RunAll(clock_.DeltaTime());
  if (invocations_.RunDue(clock_.Time(), clock_.UnscaledTime())) eventful_ = true;
  if (routines_.Step(false)) eventful_ = true;
  // 6. late frame, then end-of-frame routines
  lifecycle_.RunLateFrameSteps();
  if (routines_.Step(true)) eventful_ = true;
  // 7. a single load, then destruction
  if (scenes_.HasPendingWork()) eventful_ = true;
  scenes_.RunSingleLoad();
  if (lifecycle_.DestroyQueued()) eventful_ = true;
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
        eventful_ = true;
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
  return descriptors_.Wait(wake_, deadline, false, posted_) != WakeSignal::Woken::AtDeadline;
}

double Runtime::NextFrameWork() {
  CheckMainThread();
  if (eventful_ || backKeyPending_ || posted_.HasPending() || scenes_.HasPendingWork()) {
    return kWorkNextFrame;
  }
  double next = lifecycle_.NextFrameWork();
  if (next == kWorkNextFrame) return next;
  next = std::min({next, pumps_.NextWork(), systems_.NextWork(), routines_.NextDue(),
                   invocations_.NextDue(clock_.Time(), clock_.UnscaledTime(), clock_.TimeScale())});
  toldDue_ = next;
  return next;
}

WakeSignal::Woken Runtime::Rest(std::chrono::steady_clock::time_point until) {
  CheckMainThread();
  return descriptors_.Wait(wake_, until, true, posted_);
}

FrameHookHandle Runtime::WakeWhenReadable(int fd, std::string name) {
  return descriptors_.AddRestWake(fd, std::move(name));
}

FrameHookHandle Runtime::WakeWithReader(int fd, std::string name) {
  return descriptors_.AddReader(fd, std::move(name));
}

FrameHookHandle Runtime::AddPump(std::function<void()> pump, std::string name,
                                 std::function<double()> nextWork) {
  CheckMainThread();
  std::function<void(double)> call;
  if (pump) call = [pump = std::move(pump)](double) { pump(); };
  return pumps_.Add(std::move(call), std::move(name), std::move(nextWork));
}

FrameHookHandle Runtime::WatchReadable(int fd, std::function<void()> onReadable, std::string name) {
  CheckMainThread();
  return watched_.Add(fd, std::move(onReadable), std::move(name));
}

FrameHookHandle Runtime::AddSystem(std::function<void(double)> update, std::string name,
                                   std::function<double()> nextWork) {
  CheckMainThread();
  return systems_.Add(std::move(update), std::move(name), std::move(nextWork));
}

void Runtime::SetFocus(bool focus) {
  CheckMainThread();
  focus_ = focus;
  lifecycle_.TellFocus(focus);
}

}  // namespace velmora::engine
