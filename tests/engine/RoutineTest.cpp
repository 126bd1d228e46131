/*
 * Runs coroutines of type Routine on components and checks in which frame each step happens. The
 * coroutines write frame numbers or step names into vectors owned by the test, which then advances
 * a VirtualClock and compares. This covers the wait types, nested routines, failures, and what
 * stops a routine: its object's deactivation or destruction, or a call to StopAllRoutines. The
 * last tests create several runtimes to check that each routine follows the clock of its own
 * runtime and that Runtime::Current moves to a live one. Vectors, flags and runtimes are passed by
 * reference, so they must outlive the routines that use them.
 */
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
  // Created through the runtime above, so the order of these members matters: the runtime has to
  // be built first.
  Host& host = runtime.CreateObject("Host").AddComponent<Host>();
};

// Records before it suspends, so after the last entry it needs one more resume to leave the loop
// and finish.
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
  // Started after frame 2, it records 2 at once and then 3, 4 and 5. Frame 6 resumes it past its
  // fourth wait, and it returns without another entry.
  EXPECT_EQ(frames, (std::vector<unsigned long long>{2, 3, 4, 5}));
  EXPECT_TRUE(handle.Running());
  clock.RunFrames(1);
  EXPECT_FALSE(handle.Running());
}

TEST_F(RoutineTest, StopsWithItsComponentAndWithItsObjectsDeactivation) {
  std::vector<unsigned long long> frames;
  // A hundred steps are far more than the frames run here, so the routine can only end by being
  // stopped.
  auto first = host.StartRoutine(CountFrames(frames, runtime, 100));
  clock.RunFrames(2);
  host.Object().SetActive(false);
  EXPECT_FALSE(first.Running());
  const size_t seen = frames.size();
  clock.RunFrames(3);
  EXPECT_EQ(frames.size(), seen);

  // Activation comes first because an inactive object refuses new routines. The stopped one is not
  // revived by it.
  host.Object().SetActive(true);
  auto second = host.StartRoutine(CountFrames(frames, runtime, 100));
  host.Object().Destroy();
  // Destroy takes effect at the end of a frame, so one has to run before the routine is gone.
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
  // One entry from the start and one from each of the two frames.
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

// The operation is taken by value, so the coroutine shares its ownership, while the other
// arguments stay references to the test's locals.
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
  // The returned handle is discarded and the routine still runs on: unlike a frame hook, a routine
  // is not tied to its handle.
  host.StartRoutine(Waits(steps, runtime, flag, operation));
  clock.RunFrames(4);
  EXPECT_TRUE(steps.empty());
  clock.RunFrames(1);  // frame 5 reaches 0.5 s
  ASSERT_EQ(steps.size(), 1u);
  EXPECT_EQ(steps[0], "seconds at 5");
  clock.RunFrames(2);
  // Set after frame 7, so frame 8 is the first that can see it. In the same way the operation
  // completes after frame 10 and is noticed in frame 11.
  flag = true;
  clock.RunFrames(1);
  ASSERT_EQ(steps.size(), 2u);
  EXPECT_EQ(steps[1], "until at 8");
  clock.RunFrames(2);
  operation->Complete();
  clock.RunFrames(1);
  ASSERT_EQ(steps.size(), 4u);
  EXPECT_EQ(steps[2], "operation at 11");
  // EndOfFrame resumes within the frame that began the wait, so frame 11 adds two steps.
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
    // Awaiting a Routine runs it at once up to its first wait, and an exception that leaves it is
    // rethrown here, where the outer routine can catch it.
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
  // Index 2 follows "outer start" and "inner start". The inner routine threw before it could add
  // "inner end".
  EXPECT_EQ(steps[2], "caught inner broke");
}

Routine Broken() {
  // Waits first so that the exception comes from a resume during a frame and not from within
  // StartRoutine.
  co_await NextFrame{};
  throw std::runtime_error("no such host");
}

TEST_F(RoutineTest, AFailureEndsTheRoutineAndIsLogged) {
  testing::LogCapture log;
  auto handle = host.StartRoutine(Broken());
  clock.RunFrames(2);
  EXPECT_FALSE(handle.Running());
  EXPECT_TRUE(
      log.Contains("Routine ended by a failure: no such host (a routine of Host on \"Host\")"));
}

Routine StopsItself(Component& owner, int& steps) {
  ++steps;
  // Called while this coroutine is still executing, so its frame must stay alive until the next
  // suspension. It reaches the wait below and is not resumed, which leaves the count at 1.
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

Routine WaitBoth(std::vector<std::string>& steps, Runtime& runtime, double scaled,
                 double realtime) {
  co_await WaitSecondsRealtime{realtime};
  steps.push_back("realtime at " + std::to_string(runtime.FrameCount()));
  co_await WaitSeconds{scaled};
  steps.push_back("scaled at " + std::to_string(runtime.FrameCount()));
}

// Frames of 0.1 s: a realtime wait ignores the time scale, a scaled one follows it.
TEST_F(RoutineTest, RealtimeWaitsIgnoreTheTimeScale) {
  struct Case {
    double timeScale;
    std::vector<std::string> steps;  // after 10 frames
  };
  // The realtime wait of 0.3 s ends at frame 3 in each case. The scaled 0.2 s then takes two
  // frames at scale 1, four frames of 0.05 s at scale 0.5 and one frame of 0.2 s at scale 2. At
  // scale 0 game time stands still and that wait does not end.
  for (const Case& c :
       {Case{1.0, {"realtime at 3", "scaled at 5"}},
        Case{0.0, {"realtime at 3"}},  // paused: only the watchdog goes on
        Case{0.5, {"realtime at 3", "scaled at 7"}}, Case{2.0, {"realtime at 3", "scaled at 4"}}}) {
    SCOPED_TRACE(c.timeScale);
    Runtime local;
    VirtualClock localClock{local};
    local.Settings().SetTargetFrameRate(10);
    local.SetTimeScale(c.timeScale);
    auto& owner = local.CreateObject("Owner").AddComponent<Host>();
    std::vector<std::string> steps;
    owner.StartRoutine(WaitBoth(steps, local, 0.2, 0.3));
    localClock.RunFrames(10);
    EXPECT_EQ(steps, c.steps);
  }
}

// Each runtime's routines run on its own clock, whichever runtime is current
// and in whatever order the runtimes are destroyed.
TEST(RoutineOwnerTest, RoutinesRunOnTheClockOfTheirRuntime) {
  auto older = std::make_unique<Runtime>();
  VirtualClock olderClock{*older};
  older->Settings().SetTargetFrameRate(10);
  auto& olderHost = older->CreateObject("Older").AddComponent<Host>();
  std::vector<std::string> steps;
  auto olderRoutine = olderHost.StartRoutine(WaitBoth(steps, *older, 0.2, 0.2));

  auto newer = std::make_unique<Runtime>();
  VirtualClock newerClock{*newer};
  newer->Settings().SetTargetFrameRate(10);
  auto& newerHost = newer->CreateObject("Newer").AddComponent<Host>();
  ASSERT_EQ(&Runtime::Current(), newer.get());
  newerClock.RunFrames(3);  // the older runtime's waits do not move
  std::vector<std::string> newerSteps;
  auto newerRoutine = newerHost.StartRoutine(WaitBoth(newerSteps, *newer, 0.1, 0.1));

  olderClock.RunFrames(4);
  // Both waits last two frames of 0.1 s, counted by the older runtime's own frames although the
  // newer one is current.
  EXPECT_EQ(steps, (std::vector<std::string>{"realtime at 2", "scaled at 4"}));
  EXPECT_FALSE(olderRoutine.Running());
  EXPECT_TRUE(newerSteps.empty());

  // The older one goes first: the newer one stays current and its routine goes on.
  older.reset();
  ASSERT_TRUE(Runtime::HasCurrent());
  EXPECT_EQ(&Runtime::Current(), newer.get());
  newerClock.RunFrames(2);
  // This routine began after the newer runtime's third frame, and each of its waits takes one
  // frame.
  EXPECT_EQ(newerSteps, (std::vector<std::string>{"realtime at 4", "scaled at 5"}));
  newer.reset();
  EXPECT_FALSE(Runtime::HasCurrent());
}

TEST(RoutineOwnerTest, DestroyingRuntimesInAnyOrderNeverLeavesADestroyedOneCurrent) {
  // Orders of destruction of three runtimes made a, b, c.
  for (const std::vector<int>& order : std::vector<std::vector<int>>{
           {0, 1, 2}, {2, 1, 0}, {1, 0, 2}, {1, 2, 0}, {0, 2, 1}, {2, 0, 1}}) {
    std::vector<std::unique_ptr<Runtime>> runtimes;
    for (int i = 0; i < 3; ++i) runtimes.push_back(std::make_unique<Runtime>());
    std::vector<bool> alive(3, true);
    for (int index : order) {
      // Resetting leaves an empty slot, so the indices of the other runtimes stay valid.
      runtimes[static_cast<size_t>(index)].reset();
      alive[static_cast<size_t>(index)] = false;
      // The current one is the newest still alive.
      int newest = -1;
      // The loop goes upwards, so the last live index wins. With the order 2, 0, 1 the current
      // runtime is b after the first two steps and none after the third.
      for (int i = 0; i < 3; ++i) {
        if (alive[static_cast<size_t>(i)]) newest = i;
      }
      if (newest < 0) {
        EXPECT_FALSE(Runtime::HasCurrent());
      } else {
        ASSERT_TRUE(Runtime::HasCurrent());
        EXPECT_EQ(&Runtime::Current(), runtimes[static_cast<size_t>(newest)].get());
      }
    }
  }
}

}  // namespace
}  // namespace velmora::engine
