#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "engine/Runtime.h"
#include "engine/SecondsCounter.h"
#include "engine/VirtualClock.h"
#include "support/TempDir.h"

namespace velmora::engine {
namespace {

class SecondsCounterTest : public ::testing::Test {
 protected:
  SecondsCounterTest() {
    runtime.RegisterScene("Main", [this](Scene& scene) { holder = &scene.CreateObject("Holder"); });
    runtime.LoadScene("Main");
    clock.RunFrames(1);
  }

  testing::TempDir data;
  Runtime runtime{data.Path()};
  VirtualClock clock{runtime};
  ScreenObject* holder = nullptr;
};

TEST_F(SecondsCounterTest, CallsBackWithZeroAtOnceThenOncePerGameSecond) {
  auto& counter = holder->AddComponent<SecondsCounter>();
  std::vector<std::pair<std::int32_t, double>> calls;
  counter.Start([&](std::int32_t n) { calls.emplace_back(n, runtime.Time()); });
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].first, 0);
  EXPECT_TRUE(counter.isCounting);

  clock.Advance(3.05);
  ASSERT_EQ(calls.size(), 4u);
  for (std::int32_t i = 1; i < 4; ++i) {
    EXPECT_EQ(calls[i].first, i);
    EXPECT_NEAR(calls[i].second - calls[0].second, i, 0.05) << i;
  }
  EXPECT_EQ(counter.count, 4);

  counter.Stop();
  EXPECT_FALSE(counter.isCounting);
  clock.Advance(3.0);
  EXPECT_EQ(calls.size(), 4u);
}

TEST_F(SecondsCounterTest, RunsOnGameTime) {
  auto& counter = holder->AddComponent<SecondsCounter>();
  std::vector<std::int32_t> calls;
  runtime.SetTimeScale(0.5);
  counter.Start([&](std::int32_t n) { calls.push_back(n); });
  clock.Advance(1.5);  // 0.75 s of game time
  EXPECT_EQ(calls, (std::vector<std::int32_t>{0}));
  clock.Advance(0.6);  // past 1 s of game time
  EXPECT_EQ(calls, (std::vector<std::int32_t>{0, 1}));
  runtime.SetTimeScale(1.0);
}

TEST_F(SecondsCounterTest, Restarting) {
  auto& counter = holder->AddComponent<SecondsCounter>();
  std::vector<std::int32_t> calls;
  auto record = [&](std::int32_t n) { calls.push_back(n); };

  // Stopped and started at once: a single counter, from 0 again.
  counter.Start(record);
  clock.Advance(1.5);
  counter.Stop();
  counter.Start(record);
  clock.Advance(2.2);
  EXPECT_EQ(calls, (std::vector<std::int32_t>{0, 1, 0, 1, 2}));
  counter.Stop();

  // Started again while running: back to 0, and a second routine beside the
  // first, both advancing the same count.
  calls.clear();
  counter.Start(record);  // t = 0
  clock.Advance(0.5);
  counter.Start(record);  // t = 0.5
  clock.Advance(1.75);    // first at 1.0 and 2.0, second at 1.5
  EXPECT_EQ(calls, (std::vector<std::int32_t>{0, 0, 1, 2, 3}));
  EXPECT_EQ(counter.count, 4);

  // One stop ends both.
  counter.Stop();
  clock.Advance(2.0);
  EXPECT_EQ(calls.size(), 5u);
}

}  // namespace
}  // namespace velmora::engine
