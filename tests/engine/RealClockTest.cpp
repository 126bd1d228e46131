#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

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

}  // namespace
}  // namespace velmora::engine
