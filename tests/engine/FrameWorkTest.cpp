// When the runtime next has work of its own (Runtime::NextFrameWork), the
// answer the real clock rests on: on the virtual clock, frame by frame.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/FrameHookHandle.h"
#include "engine/Routine.h"
#include "engine/Runtime.h"
#include "engine/VirtualClock.h"
#include "support/LogCapture.h"

namespace velmora::engine {
namespace {

class Plain : public Component {
 public:
  Plain() {
    RegisterOperation("Call", [this] { ++calls; });
  }
  int calls = 0;
};

class Stepping : public Component {
 protected:
  void OnFrame() override {}
};

Routine Wait(std::function<WaitUntil()> until) { co_await until(); }
Routine WaitNextFrame() {
  for (;;) co_await NextFrame{};
}
Routine WaitScaled(double seconds) { co_await WaitSeconds{seconds}; }
Routine WaitRealtime(double seconds) { co_await WaitSecondsRealtime{seconds}; }

class FrameWorkTest : public ::testing::Test {
 public:
  FrameWorkTest() {
    runtime.RegisterScene("Main", [](Scene& scene) { scene.CreateObject("host"); });
    runtime.LoadScene("Main");
    clock.RunFrames(1);
    host = &runtime.SceneAt(0).FindRoot("host")->AddComponent<Plain>();
  }
  // Frames until the runtime is quiet; false when it never is.
  bool RunUntilQuiet() {
    for (int frame = 0; frame < 5; ++frame) {
      if (runtime.NextFrameWork() == kNoWorkDue) return true;
      clock.RunFrames(1);
    }
    return false;
  }

  Runtime runtime;
  VirtualClock clock{runtime};
  Plain* host = nullptr;
};

// Components without frame steps, after the frame that started them, leave
// nothing due; the frame that ran their first-frame steps does not.
TEST_F(FrameWorkTest, AFrameOfStartingComponentsIsFollowedByAnotherThenNothingIsDue) {
  EXPECT_EQ(runtime.NextFrameWork(), kWorkNextFrame);  // the new component's first frame
  clock.RunFrames(1);
  EXPECT_EQ(runtime.NextFrameWork(), kWorkNextFrame);  // that frame started it
  clock.RunFrames(1);
  EXPECT_EQ(runtime.NextFrameWork(), kNoWorkDue);
}

// Each cause keeps the next frame due while it lasts; once it is gone, one
// quiet frame later nothing is.
TEST_F(FrameWorkTest, WhatKeepsTheNextFrameDue) {
  struct Case {
    const char* cause;
    std::function<std::function<void()>(FrameWorkTest&)> begin;  // returns the end of the cause
  };
  const std::vector<Case> cases = {
      {"a component with a per-frame step of its own",
       [](FrameWorkTest& t) {
         auto& stepping = t.host->Object().AddComponent<Stepping>();
         return std::function<void()>([&stepping] { stepping.Destroy(); });
       }},
      {"a pump that does not tell its next work",
       [](FrameWorkTest& t) {
         auto pump = std::make_shared<FrameHookHandle>(t.runtime.AddPump([] {}, "plain"));
         return std::function<void()>([pump] { pump->Reset(); });
       }},
      {"a frame system that says it has work",
       [](FrameWorkTest& t) {
         auto system = std::make_shared<FrameHookHandle>(
             t.runtime.AddSystem([](double) {}, "busy", [] { return kWorkNextFrame; }));
         return std::function<void()>([system] { system->Reset(); });
       }},
      {"a routine waiting for a frame",
       [](FrameWorkTest& t) {
         auto handle = t.host->StartRoutine(WaitNextFrame());
         return std::function<void()>([&t, handle] { t.host->StopRoutine(handle); });
       }},
      {"a routine waiting for a condition",
       [](FrameWorkTest& t) {
         auto done = std::make_shared<bool>(false);
         t.host->StartRoutine(Wait([done] { return WaitUntil{[done] { return *done; }}; }));
         return std::function<void()>([done] { *done = true; });
       }},
      {"posted work",
       [](FrameWorkTest& t) {
         t.runtime.Post([] {});
         return std::function<void()>([] {});
       }},
      {"a scene load",
       [](FrameWorkTest& t) {
         t.runtime.LoadScene("Main");
         return std::function<void()>([] {});
       }},
      {"the back key",
       [](FrameWorkTest& t) {
         t.runtime.PressBackKey();
         return std::function<void()>([] {});
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cause);
    ASSERT_TRUE(RunUntilQuiet());
    const auto end = c.begin(*this);
    EXPECT_EQ(runtime.NextFrameWork(), kWorkNextFrame);
    clock.RunFrames(1);
    EXPECT_EQ(runtime.NextFrameWork(), kWorkNextFrame);
    end();
    EXPECT_TRUE(RunUntilQuiet());
    if (runtime.SceneCount() > 0) host = runtime.SceneAt(0).FindRoot("host")->GetComponent<Plain>();
    if (host == nullptr) host = &runtime.SceneAt(0).FindRoot("host")->AddComponent<Plain>();
  }
}

// Timed calls and routine waits are due at their time on the unscaled clock:
// scaled ones at the time scale, none while it is 0.
TEST_F(FrameWorkTest, TimedCallsRoutinesAndHooksAreDueAtTheirTimeOnTheUnscaledClock) {
  ASSERT_TRUE(RunUntilQuiet());
  runtime.SetTimeScale(2.0);
  const double now = runtime.UnscaledTime();
  host->Schedule("Call", 3.0);  // 1.5 s unscaled
  EXPECT_DOUBLE_EQ(runtime.NextFrameWork(), now + 1.5);
  host->StartRoutine(WaitScaled(2.0));  // 1 s unscaled
  EXPECT_DOUBLE_EQ(runtime.NextFrameWork(), now + 1.0);
  host->ScheduleRealtime("Call", 0.75);
  EXPECT_DOUBLE_EQ(runtime.NextFrameWork(), now + 0.75);
  host->StartRoutine(WaitRealtime(0.5));
  EXPECT_DOUBLE_EQ(runtime.NextFrameWork(), now + 0.5);
  const FrameHookHandle pump = runtime.AddPump([] {}, "timed", [now] { return now + 0.25; });
  EXPECT_DOUBLE_EQ(runtime.NextFrameWork(), now + 0.25);

  // Stopped game time: the scaled waits are never due, the unscaled ones still are.
  runtime.SetTimeScale(0.0);
  host->CancelAll();
  host->StopAllRoutines();
  host->Schedule("Call", 1.0);
  host->StartRoutine(WaitScaled(1.0));
  EXPECT_DOUBLE_EQ(runtime.NextFrameWork(), now + 0.25);
}

// The frame that reaches a due time runs that work, and the one after it
// looks again before anything rests.
TEST_F(FrameWorkTest, AFrameThatReachesTheDueTimeIsFollowedByAnother) {
  ASSERT_TRUE(RunUntilQuiet());
  host->Schedule("Call", 0.2);
  const double due = runtime.NextFrameWork();
  while (runtime.UnscaledTime() + kTimeEpsilon < due) {
    EXPECT_EQ(host->calls, 0);
    clock.RunFrames(1);
  }
  EXPECT_EQ(host->calls, 1);
  EXPECT_EQ(runtime.NextFrameWork(), kWorkNextFrame);
  clock.RunFrames(1);
  EXPECT_EQ(runtime.NextFrameWork(), kNoWorkDue);
}

TEST_F(FrameWorkTest, AHookThatCannotTellItsNextWorkIsDueEveryFrameAndLoggedOnce) {
  velmora::testing::LogCapture log;
  ASSERT_TRUE(RunUntilQuiet());
  const FrameHookHandle pump =
      runtime.AddPump([] {}, "unsure", []() -> double { throw std::runtime_error("no idea"); });
  EXPECT_EQ(runtime.NextFrameWork(), kWorkNextFrame);
  clock.RunFrames(1);
  EXPECT_EQ(runtime.NextFrameWork(), kWorkNextFrame);
  EXPECT_EQ(log.Lines(), (std::vector<std::string>{
                             "The frame pump \"unsure\" could not tell its next work: no idea"}));
}

}  // namespace
}  // namespace velmora::engine
