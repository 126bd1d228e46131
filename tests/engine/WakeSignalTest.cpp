#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "engine/WakeSignal.h"

namespace velmora::engine {
namespace {

using Clock = std::chrono::steady_clock;

// A deadline no test reaches: a wait that is not woken hangs the test.
Clock::time_point Far() { return Clock::now() + std::chrono::hours(1); }

TEST(WakeSignalTest, ANotificationIsKeptUntilAWaitTakesIt) {
  WakeSignal signal;
  signal.Notify();
  signal.Notify();
  EXPECT_TRUE(signal.WaitUntil(Far()));
  // Taken, so a wait whose deadline has passed is not woken by it again.
  EXPECT_FALSE(signal.WaitUntil(Clock::now()));
}

TEST(WakeSignalTest, AReachedDeadlineEndsTheWaitEvenWhenNotified) {
  WakeSignal signal;
  EXPECT_FALSE(signal.WaitUntil(Clock::now() - std::chrono::seconds(1)));
  signal.Notify();
  // The deadline comes first: the notification waits for the next wait.
  EXPECT_FALSE(signal.WaitUntil(Clock::now() - std::chrono::seconds(1)));
  EXPECT_TRUE(signal.WaitUntil(Far()));
}

TEST(WakeSignalTest, ANotificationFromAnotherThreadEndsAWaitLongBeforeItsDeadline) {
  WakeSignal signal;
  std::thread notifier([&] { signal.Notify(); });
  EXPECT_TRUE(signal.WaitUntil(Far()));
  notifier.join();
}

}  // namespace
}  // namespace velmora::engine
