#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "archive/BackgroundUnpack.h"
#include "engine/Runtime.h"
#include "engine/VirtualClock.h"
#include "support/FrameLoop.h"
#include "support/LogCapture.h"

namespace velmora::archive {
namespace {

using velmora::testing::RunFramesUntil;

class BackgroundUnpackTest : public ::testing::Test {
 protected:
  velmora::testing::LogCapture log;
  engine::Runtime runtime;
  engine::VirtualClock clock{runtime};
  std::vector<std::string> journal;
};

TEST_F(BackgroundUnpackTest, FramesAndOtherPostedWorkGoOnWhileTheWorkRunsAndItsOutcomeFollows) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<bool> entered{false};
  std::thread::id workThread;
  std::thread::id doneThread;
  engine::Result outcome;
  BackgroundUnpack unpack;
  unpack.Start(
      runtime,
      [&, released] {
        workThread = std::this_thread::get_id();
        entered = true;
        released.wait();
        return engine::Result::Failure("archive", "damaged");
      },
      [&](const engine::Result& result) {
        doneThread = std::this_thread::get_id();
        outcome = result;
        journal.push_back("done");
      });
  EXPECT_TRUE(unpack.Running());
  ASSERT_TRUE(RunFramesUntil(clock, [&] { return entered.load(); }));

  // The work is held: frames run, and work posted meanwhile runs in them.
  const auto framesBefore = runtime.FrameCount();
  runtime.Post([&] { journal.push_back("posted meanwhile"); });
  clock.RunFrames(3);
  EXPECT_EQ(runtime.FrameCount(), framesBefore + 3);
  EXPECT_EQ(journal, std::vector<std::string>{"posted meanwhile"});
  EXPECT_TRUE(unpack.Running());

  release.set_value();
  ASSERT_TRUE(RunFramesUntil(clock, [&] { return !journal.empty() && journal.back() == "done"; }));
  EXPECT_EQ(journal, (std::vector<std::string>{"posted meanwhile", "done"}));
  EXPECT_NE(workThread, std::this_thread::get_id());
  EXPECT_EQ(doneThread, std::this_thread::get_id());
  EXPECT_EQ(outcome.Describe(), "archive: damaged");
  EXPECT_FALSE(unpack.Running());
}

TEST_F(BackgroundUnpackTest, TheWorksOutcomeReachesDoneAsItEnded) {
  struct Case {
    const char* name;
    BackgroundUnpack::Work work;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"success", [] { return engine::Result::Success(); }, "ok"},
      {"failure", [] { return engine::Result::Failure("disk", "full"); }, "disk: full"},
      {"throws", []() -> engine::Result { throw std::runtime_error("cannot create folder"); },
       "disk: cannot create folder"},
  };
  // One object for every case: each Start after the last outcome is taken.
  BackgroundUnpack unpack;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string seen;
    int calls = 0;
    unpack.Start(runtime, c.work, [&](const engine::Result& result) {
      seen = result.Describe();
      ++calls;
    });
    EXPECT_EQ(calls, 0);  // never during Start
    ASSERT_TRUE(RunFramesUntil(clock, [&] { return calls > 0; }));
    clock.RunFrames(2);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(seen, c.expected);
  }
}

TEST_F(BackgroundUnpackTest, ASecondStartWhileOneRunsIsRefusedAndTheFirstGoesOn) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  int firstDone = 0;
  bool secondRan = false;
  BackgroundUnpack unpack;
  unpack.Start(
      runtime,
      [released] {
        released.wait();
        return engine::Result::Success();
      },
      [&](const engine::Result&) { ++firstDone; });
  EXPECT_THROW(unpack.Start(
                   runtime,
                   [&] {
                     secondRan = true;
                     return engine::Result::Success();
                   },
                   [](const engine::Result&) {}),
               std::logic_error);
  release.set_value();
  ASSERT_TRUE(RunFramesUntil(clock, [&] { return firstDone > 0; }));
  EXPECT_EQ(firstDone, 1);
  EXPECT_FALSE(secondRan);
}

TEST_F(BackgroundUnpackTest, AnOwnerThatEndsBeforeTheOutcomeIsNeverCalledBack) {
  // The work holds what it captured; once its outcome is posted the owner ends.
  auto captured = std::make_shared<int>(7);
  std::promise<void> finishing;
  std::future<void> finished = finishing.get_future();
  bool called = false;
  auto unpack = std::make_unique<BackgroundUnpack>();
  unpack->Start(
      runtime,
      [captured, &finishing] {
        finishing.set_value();
        return engine::Result::Success();
      },
      [&called, captured](const engine::Result&) { called = true; });
  captured.reset();
  finished.wait();
  unpack.reset();  // waits for the work's thread, whose outcome is then posted
  clock.RunFrames(3);
  EXPECT_FALSE(called);
}

TEST_F(BackgroundUnpackTest, AnOwnerThatEndsWhileTheWorkRunsWaitsForIt) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<bool> entered{false};
  std::atomic<bool> workEnded{false};
  bool called = false;
  auto unpack = std::make_unique<BackgroundUnpack>();
  unpack->Start(
      runtime,
      [&, released] {
        entered = true;
        released.wait();
        workEnded = true;
        return engine::Result::Success();
      },
      [&](const engine::Result&) { called = true; });
  ASSERT_TRUE(RunFramesUntil(clock, [&] { return entered.load(); }));
  // Released from another thread, before the owner ends or while it does:
  // either way the owner waits for the work to end.
  std::thread releaser([&] { release.set_value(); });
  unpack.reset();
  EXPECT_TRUE(workEnded);  // the work was not cut off
  releaser.join();
  clock.RunFrames(3);
  EXPECT_FALSE(called);
}

// Owners that wait for their outcome and owners that end at once, one after
// the other, with other threads posting all the while: every waited outcome
// arrives once, no dropped one ever does.
TEST(BackgroundUnpackThreadStress, OutcomesArriveOnceAndNeverReachAnEndedOwner) {
  velmora::testing::LogCapture log;
  engine::Runtime runtime;
  engine::VirtualClock clock{runtime};
  std::atomic<bool> stop{false};
  std::atomic<int> postedRuns{0};
  std::thread poster([&] {
    while (!stop) {
      runtime.Post([&] { ++postedRuns; });
      std::this_thread::yield();
    }
  });
  int waited = 0;
  int arrived = 0;
  int dropped = 0;
  for (int round = 0; round < 200; ++round) {
    auto unpack = std::make_unique<BackgroundUnpack>();
    auto written = std::make_shared<std::vector<int>>();
    bool mine = false;
    unpack->Start(
        runtime,
        [written, round] {
          written->push_back(round);
          return round % 3 == 0 ? engine::Result::Failure("disk", "full")
                                : engine::Result::Success();
        },
        [&, round, written](const engine::Result& result) {
          EXPECT_EQ(result.Ok(), round % 3 != 0);
          EXPECT_EQ(*written, std::vector<int>{round});
          mine = true;
          ++arrived;
        });
    if (round % 2 == 0) {
      ++waited;
      ASSERT_TRUE(RunFramesUntil(clock, [&] { return mine; }));
    } else {
      ++dropped;
      unpack.reset();
      clock.RunFrames(1);
      EXPECT_FALSE(mine);
    }
  }
  clock.RunFrames(2);
  stop = true;
  poster.join();
  clock.RunFrames(1);
  EXPECT_EQ(arrived, waited);
  EXPECT_GT(dropped, 0);
  EXPECT_GT(postedRuns.load(), 0);
}

// A step asked of the main thread from the work runs there between frames,
// after what was posted before it, and the work goes on only once it ran.
TEST_F(BackgroundUnpackTest, AStepAskedOfTheMainThreadRunsThereInOrderAndTheWorkWaitsForIt) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<bool> entered{false};
  std::atomic<bool> asked{false};
  std::thread::id stepThread;
  std::vector<std::string> workSaw;
  BackgroundUnpack unpack;
  unpack.Start(
      runtime,
      [&, released] {
        entered = true;
        released.wait();
        asked = BackgroundUnpack::OnMainThread([&] {
          stepThread = std::this_thread::get_id();
          journal.push_back("step");
        });
        workSaw = journal;  // the step ran before the work went on
        return engine::Result::Success();
      },
      [&](const engine::Result&) { journal.push_back("done"); });
  ASSERT_TRUE(RunFramesUntil(clock, [&] { return entered.load(); }));
  runtime.Post([&] { journal.push_back("posted before"); });
  release.set_value();
  ASSERT_TRUE(RunFramesUntil(clock, [&] { return !unpack.Running(); }));
  EXPECT_TRUE(asked);
  EXPECT_EQ(stepThread, std::this_thread::get_id());
  EXPECT_EQ(workSaw, (std::vector<std::string>{"posted before", "step"}));
  EXPECT_EQ(journal, (std::vector<std::string>{"posted before", "step", "done"}));
}

// An owner that ends while its work waits for the main thread: the step
// never runs, the work goes on with a refusal, the destructor returns.
TEST_F(BackgroundUnpackTest, AnOwnerEndingWhileItsWorkAsksTheMainThreadRefusesTheStep) {
  std::atomic<bool> asking{false};
  std::atomic<int> answer{-1};
  bool stepRan = false;
  bool doneCalled = false;
  auto unpack = std::make_unique<BackgroundUnpack>();
  unpack->Start(
      runtime,
      [&] {
        asking = true;
        answer = BackgroundUnpack::OnMainThread([&] { stepRan = true; }) ? 1 : 0;
        return engine::Result::Success();
      },
      [&](const engine::Result&) { doneCalled = true; });
  // No frame runs: the step stays posted until the owner has ended.
  while (!asking) std::this_thread::yield();
  unpack.reset();
  EXPECT_EQ(answer, 0);
  clock.RunFrames(3);
  EXPECT_FALSE(stepRan);
  EXPECT_FALSE(doneCalled);
}

TEST_F(BackgroundUnpackTest, AStepAskedOutsideAWorkRunsRightThere) {
  bool ran = false;
  EXPECT_TRUE(BackgroundUnpack::OnMainThread([&] { ran = true; }));
  EXPECT_TRUE(ran);
}

// Works asking the main thread again and again while frames run or their
// owners end at any moment: a step either runs and is answered, or is
// refused and never runs; a refusal stops nothing but the asking.
TEST(BackgroundUnpackThreadStress, StepsAskedWhileOwnersEndRunOnceOrNotAtAll) {
  velmora::testing::LogCapture log;
  engine::Runtime runtime;
  engine::VirtualClock clock{runtime};
  for (int round = 0; round < 200; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    auto unpack = std::make_unique<BackgroundUnpack>();
    std::atomic<int> answered{0};
    std::atomic<bool> refused{false};
    int stepRuns = 0;
    bool done = false;
    unpack->Start(
        runtime,
        [&] {
          for (int i = 0; i < 3; ++i) {
            if (!BackgroundUnpack::OnMainThread([&] { ++stepRuns; })) {
              refused = true;
              break;
            }
            ++answered;
          }
          return engine::Result::Success();
        },
        [&](const engine::Result&) { done = true; });
    if (round % 2 == 0) {
      ASSERT_TRUE(RunFramesUntil(clock, [&] { return done; }));
      EXPECT_EQ(answered, 3);
      EXPECT_FALSE(refused);
    } else {
      clock.RunFrames(round % 5);
      unpack.reset();
      clock.RunFrames(2);
      EXPECT_TRUE(answered == 3 || refused);
    }
    unpack.reset();
    EXPECT_EQ(stepRuns, answered);
  }
}

}  // namespace
}  // namespace velmora::archive
