#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/AppThread.h"
#include "engine/FrameHookHandle.h"
#include "engine/RealClock.h"
#include "engine/Runtime.h"

namespace velmora::engine {
namespace {

using Journal = std::vector<std::string>;

std::string At(const char* what, const Runtime& runtime) {
  return std::string(what) + " in frame " + std::to_string(runtime.FrameCount());
}

// Work posted during a frame, after the frame's posted work ran, runs before
// the next frame begins and sees the frame it follows; the next frame's steps
// then run as always.
TEST(RealClockTest, WorkPostedDuringAFrameRunsBeforeTheNextFrame) {
  Journal journal;
  Runtime runtime;
  RealClock clock(runtime);
  FrameHookHandle pump = runtime.AddPump([&] {
    journal.push_back(At("pump", runtime));
    if (runtime.FrameCount() == 2) clock.Stop();
  });
  FrameHookHandle system = runtime.AddSystem([&](double) {
    if (runtime.FrameCount() != 1) return;
    runtime.Post([&] { journal.push_back(At("first", runtime)); });
    runtime.Post([&] { journal.push_back(At("second", runtime)); });
  });
  EXPECT_EQ(clock.Run(), 2u);
  EXPECT_EQ(journal, (Journal{"pump in frame 1", "first in frame 1", "second in frame 1",
                              "pump in frame 2"}));
}

// At one frame a second, the next frame is a second away: work another thread
// posts during a frame runs right after it, before the next, in the order
// posted. The frame waits for the poster, so a poster the machine holds up
// changes nothing; a wait woken while blocked is the last case's.
TEST(RealClockTest, WorkPostedFromAnotherThreadRunsBetweenFramesInTheOrderPosted) {
  Journal journal;
  Runtime runtime;
  runtime.Settings().SetTargetFrameRate(1);
  RealClock clock(runtime);
  FrameHookHandle pump = runtime.AddPump([&] {
    if (runtime.FrameCount() != 1) return;
    std::thread poster([&] {
      for (const char* name : {"a", "b", "c"}) {
        runtime.Post([&journal, &runtime, name] { journal.push_back(At(name, runtime)); });
      }
      runtime.Post([&] { clock.Stop(); });
    });
    poster.join();
  });
  const unsigned long long frames = clock.Run();
  EXPECT_EQ(frames, 1u);
  EXPECT_EQ(journal, (Journal{"a in frame 1", "b in frame 1", "c in frame 1"}));
}

TEST(RealClockTest, WorkBetweenFramesSeesTimeGoOnAndAQuitEndsTheRunWithoutAnotherFrame) {
  Runtime runtime;
  runtime.Settings().SetTargetFrameRate(1);
  RealClock clock(runtime);
  double frameTime = -1;
  double betweenTime = -1;
  FrameHookHandle pump = runtime.AddPump([&] {
    frameTime = runtime.UnscaledTime();
    runtime.Post([&] {
      betweenTime = runtime.UnscaledTime();
      runtime.Quit();
    });
  });
  EXPECT_EQ(clock.Run(), 1u);
  EXPECT_GE(frameTime, 0.0);
  EXPECT_GT(betweenTime, frameTime);
}

TEST(RealClockTest, AWakeFromAnotherThreadEndsTheWaitForPostedWork) {
  Runtime runtime;
  std::thread waker([&] { runtime.Wake(); });
  EXPECT_TRUE(runtime.WaitForPostedWork(std::chrono::steady_clock::now() + std::chrono::hours(1)));
  waker.join();
}

// Frames that would be empty are not run: the clock rests from the first
// quiet frame to the timed call, which still runs no earlier than its time.
// At 90 frames a second the quarter second would take some 23 frames.
TEST(RealClockTest, WithNothingElseDueTheClockRestsUntilTheTimedCall) {
  Runtime runtime;
  RealClock clock(runtime);
  Component& host = runtime.CreateObject("host").AddComponent<Component>();
  double ranAt = -1;
  host.RegisterOperation("Quit", [&] {
    ranAt = runtime.UnscaledTime();
    runtime.Quit();
  });
  host.ScheduleRealtime("Quit", 0.25);
  // The first frame starts the component, the second is quiet, the third is due.
  EXPECT_LE(clock.Run(), 4u);
  EXPECT_GE(ranAt, 0.25 - kTimeEpsilon);
}

// Tells the frames that end to another thread, and quits when its
// descriptor has a byte to read.
class FrameWatcher : public Component {
 public:
  explicit FrameWatcher(int fd) : fd_(fd) {}
  double NextFrameWork() const override { return kNoWorkDue; }
  void WaitForFrame(unsigned long long frame) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return frames_ >= frame; });
  }

 protected:
  void OnLateFrame() override {
    char byte = 0;
    if (::read(fd_, &byte, 1) == 1) GetRuntime().Quit();
    std::lock_guard lock(mutex_);
    frames_ = GetRuntime().FrameCount();
    changed_.notify_all();
  }

 private:
  int fd_;
  std::mutex mutex_;
  std::condition_variable changed_;
  unsigned long long frames_ = 0;
};

// With nothing due at all the clock rests without a limit: posted work, a
// stop, a readable descriptor of WakeWhenReadable, or work queued for the
// app thread, each from another thread, ends the rest.
TEST(RealClockTest, WithNothingDueARestEndsOnlyForWorkFromOutside) {
  struct Case {
    const char* what;
    unsigned long long frames;  // the frame that ends the run
    std::function<void(Runtime&, RealClock&, int writeEnd)> wake;
  };
  const std::vector<Case> cases = {
      {"posted work", 2,
       [](Runtime& runtime, RealClock&, int) { runtime.Post([&runtime] { runtime.Quit(); }); }},
      {"a stop", 2, [](Runtime&, RealClock& clock, int) { clock.Stop(); }},
      {"a readable descriptor", 3,
       [](Runtime&, RealClock&, int writeEnd) {
         const char byte = 1;
         ASSERT_EQ(::write(writeEnd, &byte, 1), 1);
       }},
      {"work for the app thread", 3,
       [](Runtime& runtime, RealClock&, int) {
         AppThread::executeInFrame([&runtime] { runtime.Quit(); });
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int fds[2] = {-1, -1};
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC | O_NONBLOCK), 0);
    Runtime runtime;
    RealClock clock(runtime);
    runtime.CreateObject("dispatcher").AddComponent<AppThread>();
    const FrameHookHandle wakes = runtime.WakeWhenReadable(fds[0], "test input");
    // Its late step, after the dispatcher's steps of the frame, tells the
    // frames to the waker and reads the descriptor; it has no work of its own.
    auto& watcher = runtime.CreateObject("watcher").AddComponent<FrameWatcher>(fds[0]);
    std::thread waker([&] {
      watcher.WaitForFrame(2);  // the frame after the one that started the components
      c.wake(runtime, clock, fds[1]);
    });
    const unsigned long long frames = clock.Run();
    waker.join();
    EXPECT_EQ(frames, c.frames);
    ::close(fds[0]);
    ::close(fds[1]);
  }
}

}  // namespace
}  // namespace velmora::engine
