#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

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

TEST(WakeSignalTest, AReadableDescriptorEndsTheWaitAndSaysWhichOneItWas) {
  WakeSignal signal;
  int quiet[2] = {-1, -1};
  int ready[2] = {-1, -1};
  ASSERT_EQ(::pipe2(quiet, O_CLOEXEC), 0);
  ASSERT_EQ(::pipe2(ready, O_CLOEXEC), 0);
  const char byte = 1;
  ASSERT_EQ(::write(ready[1], &byte, 1), 1);
  const int watched[] = {quiet[0], ready[0]};
  size_t readyAt = 99;
  EXPECT_EQ(signal.Wait(Far(), watched, &readyAt), WakeSignal::Woken::Readable);
  EXPECT_EQ(readyAt, 1u);
  // A notification comes before the descriptors, and is taken.
  signal.Notify();
  EXPECT_EQ(signal.Wait(Far(), watched), WakeSignal::Woken::Notified);
  signal.Notify();
  signal.Take();
  EXPECT_FALSE(signal.WaitUntil(Clock::now()));
  for (int fd : {quiet[0], quiet[1], ready[0], ready[1]}) ::close(fd);
}

}  // namespace
}  // namespace velmora::engine
