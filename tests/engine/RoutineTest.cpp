#include <gtest/gtest.h>

#include "engine/Routine.h"
#include "engine/Runtime.h"
#include "engine/VirtualClock.h"
#include "support/LogCapture.h"

namespace velmora::engine {
namespace {

class Host : public Component {};

class RoutineTest : public ::testing::Test {
 protected:
  Runtime runtime;
  VirtualClock clock{runtime};
  Host& host = runtime.CreateObject("Host").AddComponent<Host>();
};

Routine CountFrames(std::vector<unsigned long long>& frames, Runtime& runtime, int steps) {
  for (int i = 0; i < steps; ++i) {
    frames.push_back(runtime.FrameCount());
    co_await NextFrame{};
  }
}

TEST_F(RoutineTest, AdvancesOncePerFrameFromItsFirstStepAtOnce) {
  std::vector<unsigned long long> frames;
  clock.RunFrames(2);
  auto handle = host.StartRoutine(CountFrames(frames, runtime, 4));
  ASSERT_EQ(frames.size(), 1u);  // the first step ran inside StartRoutine
  EXPECT_EQ(frames[0], 2u);
  clock.RunFrames(3);
  EXPECT_EQ(frames, (std::vector<unsigned long long>{2, 3, 4, 5}));
  EXPECT_TRUE(handle.Running());
  clock.RunFrames(1);
  EXPECT_FALSE(handle.Running());
}

TEST_F(RoutineTest, StopsWithItsComponentAndWithItsObjectsDeactivation) {
  std::vector<unsigned long long> frames;
  auto first = host.StartRoutine(CountFrames(frames, runtime, 100));
  clock.RunFrames(2);
  host.Object().SetActive(false);
  EXPECT_FALSE(first.Running());
  const size_t seen = frames.size();
  clock.RunFrames(3);
  EXPECT_EQ(frames.size(), seen);

  host.Object().SetActive(true);
  auto second = host.StartRoutine(CountFrames(frames, runtime, 100));
  host.Object().Destroy();
  clock.RunFrames(1);
  EXPECT_FALSE(second.Running());
  EXPECT_EQ(runtime.Routines().Count(), 0u);
}

TEST_F(RoutineTest, DisablingTheComponentAloneKeepsItsRoutines) {
  std::vector<unsigned long long> frames;
  auto handle = host.StartRoutine(CountFrames(frames, runtime, 100));
  host.SetEnabled(false);
  clock.RunFrames(2);
  EXPECT_TRUE(handle.Running());
  EXPECT_EQ(frames.size(), 3u);
}

TEST_F(RoutineTest, StartingOnAnInactiveObjectIsRefused) {
  testing::LogCapture log;
  std::vector<unsigned long long> frames;
  host.Object().SetActive(false);
  auto handle = host.StartRoutine(CountFrames(frames, runtime, 3));
  EXPECT_FALSE(handle.Running());
  EXPECT_TRUE(frames.empty());
  EXPECT_EQ(log.Sink().Entries().at(0).level, LogLevel::Warning);
}

Routine Waits(std::vector<std::string>& steps, Runtime& runtime, bool& flag,
              std::shared_ptr<AsyncOperation> operation) {
  co_await WaitSeconds{0.5};
  steps.push_back("seconds at " + std::to_string(runtime.FrameCount()));
  co_await WaitUntil{[&] { return flag; }};
  steps.push_back("until at " + std::to_string(runtime.FrameCount()));
  co_await operation;
  steps.push_back("operation at " + std::to_string(runtime.FrameCount()));
  co_await EndOfFrame{};
  steps.push_back("end of frame at " + std::to_string(runtime.FrameCount()));
}

TEST_F(RoutineTest, WaitsResumeInTheFrameTheirConditionHolds) {
  runtime.Settings().SetTargetFrameRate(10);  // 0.1 s frames
  std::vector<std::string> steps;
  bool flag = false;
  auto operation = std::make_shared<AsyncOperation>();
  host.StartRoutine(Waits(steps, runtime, flag, operation));
  clock.RunFrames(4);
  EXPECT_TRUE(steps.empty());
  clock.RunFrames(1);  // frame 5 reaches 0.5 s
  ASSERT_EQ(steps.size(), 1u);
  EXPECT_EQ(steps[0], "seconds at 5");
  clock.RunFrames(2);
  flag = true;
  clock.RunFrames(1);
  ASSERT_EQ(steps.size(), 2u);
  EXPECT_EQ(steps[1], "until at 8");
  clock.RunFrames(2);
  operation->Complete();
  clock.RunFrames(1);
  ASSERT_EQ(steps.size(), 4u);
  EXPECT_EQ(steps[2], "operation at 11");
  EXPECT_EQ(steps[3], "end of frame at 11");
}

Routine Inner(std::vector<std::string>& steps, bool fail) {
  steps.push_back("inner start");
  co_await NextFrame{};
  if (fail) throw std::runtime_error("inner broke");
  steps.push_back("inner end");
}

Routine Outer(std::vector<std::string>& steps, bool fail) {
  steps.push_back("outer start");
  try {
    co_await Inner(steps, fail);
  } catch (const std::exception& e) {
    steps.push_back(std::string("caught ") + e.what());
  }
  steps.push_back("outer end");
}

TEST_F(RoutineTest, SubRoutinesRunToTheirEndAndPassOnTheirFailure) {
  std::vector<std::string> steps;
  host.StartRoutine(Outer(steps, false));
  EXPECT_EQ(steps, (std::vector<std::string>{"outer start", "inner start"}));
  clock.RunFrames(1);
  EXPECT_EQ(steps,
            (std::vector<std::string>{"outer start", "inner start", "inner end", "outer end"}));
  steps.clear();
  host.StartRoutine(Outer(steps, true));
  clock.RunFrames(1);
  EXPECT_EQ(steps.back(), "outer end");
  EXPECT_EQ(steps[2], "caught inner broke");
}

Routine Broken() {
  co_await NextFrame{};
  throw std::runtime_error("no such host");
}

TEST_F(RoutineTest, AFailureEndsTheRoutineAndIsLogged) {
  testing::LogCapture log;
  auto handle = host.StartRoutine(Broken());
  clock.RunFrames(2);
  EXPECT_FALSE(handle.Running());
  EXPECT_TRUE(log.Contains("Routine ended by a failure: no such host"));
}

Routine StopsItself(Component& owner, int& steps) {
  ++steps;
  owner.StopAllRoutines();
  co_await NextFrame{};
  ++steps;
}

TEST_F(RoutineTest, ARoutineMayStopItselfWhileRunning) {
  int steps = 0;
  auto handle = host.StartRoutine(StopsItself(host, steps));
  clock.RunFrames(2);
  EXPECT_EQ(steps, 1);
  EXPECT_FALSE(handle.Running());
}

}  // namespace
}  // namespace velmora::engine
