/*
 * Registers pumps and systems on a Runtime, steps frames through VirtualClock or Tick, and checks
 * which hooks ran. The rule under test is that a hook lives as long as its FrameHookHandle:
 * resetting, overwriting or destroying the handle unregisters it, and moving the handle passes the
 * hook on. The harder cases drop handles during a frame, let them outlive their runtime, or have
 * the hooks throw. Shared tokens captured by the hooks show when the runtime has let go of their
 * captures.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/FrameHookHandle.h"
#include "engine/Runtime.h"
#include "engine/VirtualClock.h"
#include "support/LogCapture.h"

namespace velmora::engine {
namespace {

class FrameHookHandleTest : public ::testing::Test {
 protected:
  Runtime runtime;
  // Declared after the runtime it drives, so it is built later and destroyed earlier.
  VirtualClock clock{runtime};
};

TEST_F(FrameHookHandleTest, PumpRunsEveryFrameInOrderUntilItsHandleGoes) {
  std::vector<std::string> order;
  auto first = runtime.AddPump([&] { order.push_back("first"); });
  {
    // The handle's scope is the hook's lifetime: two frames run both pumps, the frame after the
    // block runs the first alone, and the two frames after Reset add nothing, which makes five
    // entries.
    auto second = runtime.AddPump([&] { order.push_back("second"); });
    EXPECT_TRUE(second.Registered());
    clock.RunFrames(2);
  }
  clock.RunFrames(1);
  first.Reset();
  EXPECT_FALSE(first.Registered());
  clock.RunFrames(2);
  EXPECT_EQ(order, (std::vector<std::string>{"first", "second", "first", "second", "first"}));
}

TEST_F(FrameHookHandleTest, SystemGetsTheScaledDeltaAfterThePumps) {
  runtime.SetTimeScale(0.5);
  std::vector<std::string> order;
  double delta = 0.0;
  auto system = runtime.AddSystem([&](double scaled) {
    order.push_back("system");
    delta = scaled;
  });
  // Registered after the system but expected to run before it, so the order comes from the kind of
  // hook and not from registration.
  auto pump = runtime.AddPump([&] { order.push_back("pump"); });
  runtime.Tick(0.1);
  EXPECT_DOUBLE_EQ(delta, 0.05);
  EXPECT_EQ(order, (std::vector<std::string>{"pump", "system"}));
  system.Reset();
  runtime.Tick(0.1);
  // The second tick adds only "pump" to the two entries already there.
  EXPECT_EQ(order.size(), 3u);
}

TEST_F(FrameHookHandleTest, MovingKeepsOneOwner) {
  int pumped = 0;
  auto handle = runtime.AddPump([&] { ++pumped; });
  FrameHookHandle moved(std::move(handle));
  handle.Reset();  // the moved-from handle owns nothing
  clock.RunFrames(1);
  EXPECT_EQ(pumped, 1);

  FrameHookHandle other = runtime.AddPump([&] { pumped += 10; });
  other = std::move(moved);  // drops the pump `other` held
  clock.RunFrames(1);
  // The moved pump adds one to the earlier 1. Had the overwritten pump stayed registered, it would
  // have added ten more.
  EXPECT_EQ(pumped, 2);
  EXPECT_TRUE(other.Registered());
  EXPECT_FALSE(moved.Registered());
}

// Handles dropped from inside a hook while the frame runs: the one running
// finishes, a later one of the same frame is skipped, and the captures are
// released once nothing runs them.
TEST_F(FrameHookHandleTest, DroppedFromInsideAHookWhileTheFrameRuns) {
  struct Case {
    const char* name;
    bool dropSelf;
    bool dropLater;
  };
  for (const Case& c :
       {Case{"itself", true, false}, Case{"a later hook", false, true}, Case{"both", true, true}}) {
    SCOPED_TRACE(c.name);
    Runtime local;
    std::optional<FrameHookHandle> dropper;
    std::optional<FrameHookHandle> later;
    auto token = std::make_shared<int>(0);
    // Watches the token without keeping it alive, so it expires only when both hooks' captures
    // have been destroyed.
    std::weak_ptr<int> watch = token;
    int dropperRuns = 0;
    int laterRuns = 0;
    bool stillWhole = false;
    // The token is captured by value, while the two optionals are captured by reference so that
    // the hook can drop its own handle or the later one.
    dropper = local.AddPump([&, token] {
      ++dropperRuns;
      if (c.dropLater) later.reset();
      if (c.dropSelf) dropper.reset();
      stillWhole = *token == 0;  // its own captures are still alive
    });
    later = local.AddSystem([&, token](double) { ++laterRuns; });
    // Leaves the copies inside the hooks as the only owners.
    token.reset();
    local.Tick(0.1);
    local.Tick(0.1);
    EXPECT_TRUE(stillWhole);
    EXPECT_EQ(dropperRuns, c.dropSelf ? 1 : 2);
    // The pump runs before the system, so dropping the system's handle in the first tick already
    // keeps it from running in that same tick.
    EXPECT_EQ(laterRuns, c.dropLater ? 0 : 2);
    dropper.reset();
    later.reset();
    EXPECT_TRUE(watch.expired());
  }
}

TEST_F(FrameHookHandleTest, OutlivingTheRuntimeIsSafe) {
  auto token = std::make_shared<int>(0);
  std::weak_ptr<int> watch = token;
  // Declared outside the block so that both handles are still there when the runtime is destroyed.
  FrameHookHandle pump;
  FrameHookHandle system;
  {
    Runtime shortLived;
    pump = shortLived.AddPump([token] {});
    system = shortLived.AddSystem([token](double) {});
    token.reset();
    EXPECT_TRUE(pump.Registered());
  }
  EXPECT_TRUE(watch.expired());  // the runtime released the hooks
  EXPECT_FALSE(pump.Registered());
  pump.Reset();
  // `system` is dropped at the end of the test, after its runtime.
}

TEST_F(FrameHookHandleTest, ComponentPumpEndsWithTheComponent) {
  class Poller : public Component {
   public:
    explicit Poller(int& polls) : polls_(polls) {}

   protected:
    void OnCreated() override {
      pump_ = GetRuntime().AddPump([this] { ++polls_; }, "poller");
    }

   private:
    int& polls_;
    FrameHookHandle pump_;
  };
  int polls = 0;
  auto& object = runtime.CreateObject("Poller");
  object.AddComponent<Poller>(polls);
  clock.RunFrames(2);
  object.Destroy();
  clock.RunFrames(3);
  EXPECT_EQ(polls, 3);  // two frames, and the one in which it was destroyed
}

TEST_F(FrameHookHandleTest, FailingHookIsLoggedByNameAndTheOthersRun) {
  velmora::testing::LogCapture log;
  int after = 0;
  // An int carries no message, so the log is expected to give the type of the exception instead.
  auto failing = runtime.AddPump([] { throw 42; }, "browser poll");
  auto failingSystem =
      runtime.AddSystem([](double) { throw std::runtime_error("no tweens"); }, "tweens");
  auto next = runtime.AddPump([&] { ++after; });
  clock.RunFrames(2);
  EXPECT_EQ(after, 2);
  // Two frames give two entries per hook: a failure does not unregister the hook that threw.
  EXPECT_EQ(log.Sink().Count("The frame pump \"browser poll\" failed: an exception of type int"),
            2u);
  EXPECT_EQ(log.Sink().Count("The frame system \"tweens\" failed: no tweens"), 2u);
}

}  // namespace
}  // namespace velmora::engine
