/*
 * Exercises actions tied to a readable descriptor and the numbering of posted batches.
 * WatchReadable ties an action to a descriptor for as long as its handle is registered; a turn of
 * posted work polls the descriptor and runs the action ahead of the posted items. Eventfds stand
 * in for real input, and the Turns table repeats the first two tests for both ways a turn can run.
 * A turn without posted work does not call the action, so the tests post even an empty item when
 * they want a poll.
 */
#include <gtest/gtest.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "engine/FrameHookHandle.h"
#include "engine/Runtime.h"
#include "engine/VirtualClock.h"

namespace velmora::engine {
namespace {

// An eventfd: readable once written to, until read.
class Readiness {
 public:
  Readiness() : fd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}
  ~Readiness() { ::close(fd_); }
  Readiness(const Readiness&) = delete;
  Readiness& operator=(const Readiness&) = delete;
  int Fd() const { return fd_; }
  // Adds 1 to the eventfd's counter; several raises without a read add up and leave it readable.
  void Raise() {
    const std::uint64_t one = 1;
    ASSERT_EQ(::write(fd_, &one, sizeof one), static_cast<ssize_t>(sizeof one));
  }
  // One read resets the counter to zero, however often it was raised. The descriptor is
  // non-blocking, so reading an empty counter returns at once, and the result is deliberately
  // ignored.
  void Take() {
    std::uint64_t count = 0;
    (void)!::read(fd_, &count, sizeof count);
  }

 private:
  int fd_;
};

class ReadableWatchTest : public ::testing::Test {
 protected:
  Runtime runtime;
  VirtualClock clock{runtime};
  Readiness ready;
  std::vector<std::string> order;
};

// The two ways a turn of posted work runs: at a frame's start, and between
// frames as the real clock runs it.
struct Turn {
  const char* how;
  std::function<void(Runtime&, VirtualClock&)> run;
};

const std::vector<Turn>& Turns() {
  static const std::vector<Turn> turns = {
      {"at a frame's start", [](Runtime&, VirtualClock& clock) { clock.RunFrames(1); }},
      {"between frames",
       [](Runtime& runtime, VirtualClock&) { runtime.RunPostedBetweenFrames(0); }},
  };
  return turns;
}

TEST_F(ReadableWatchTest, AReadableFdsActionRunsOnTheMainThreadBeforeTheTurnsWork) {
  const std::thread::id mainThread = std::this_thread::get_id();
  std::thread::id actionThread;
  FrameHookHandle watch = runtime.WatchReadable(ready.Fd(), [&] {
    actionThread = std::this_thread::get_id();
    order.push_back("action");
    // Without this read the descriptor would stay readable after the turn.
    ready.Take();
  });
  for (const Turn& turn : Turns()) {
    SCOPED_TRACE(turn.how);
    order.clear();
    actionThread = {};
    // Raised by another thread, which then posts: the posted work comes after the action.
    std::thread([&] {
      // Raising before posting, and joining before the turn runs, guarantees that the descriptor
      // is readable by the time the work is seen.
      ready.Raise();
      runtime.Post([&] { order.push_back("work"); });
    }).join();
    turn.run(runtime, clock);
    EXPECT_EQ(order, (std::vector<std::string>{"action", "work"}));
    EXPECT_EQ(actionThread, mainThread);
  }
}

TEST_F(ReadableWatchTest, TheActionRunsOnlyForAReadableFdInATurnWithWork) {
  struct Case {
    const char* what;
    bool raise;
    bool post;
    bool dropHandle;
    int actions;
  };
  const std::vector<Case> cases = {
      {"readable, work posted", true, true, false, 1},
      {"not readable, work posted", false, true, false, 0},
      {"readable, nothing posted", true, false, false, 0},
      {"readable, work posted, handle dropped", true, true, true, 0},
  };
  for (const Turn& turn : Turns()) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(turn.how) + ": " + c.what);
      // A descriptor per case keeps one case's readiness out of the next. The handle is declared
      // after it and so is destroyed first, ending the watch before the descriptor closes.
      Readiness fd;
      int actions = 0;
      FrameHookHandle watch = runtime.WatchReadable(fd.Fd(), [&] { ++actions; });
      if (c.dropHandle) watch.Reset();
      if (c.raise) fd.Raise();
      if (c.post) runtime.Post([] {});
      turn.run(runtime, clock);
      EXPECT_EQ(actions, c.actions);
    }
  }
}

TEST_F(ReadableWatchTest, TheBatchNumberIsSetOnlyWhileAPolledBatchRuns) {
  std::vector<unsigned long long> seen;
  FrameHookHandle pump = runtime.AddPump([&] { seen.push_back(runtime.PostedBatch()); });
  EXPECT_EQ(runtime.PostedBatch(), 0u);
  runtime.Post([&] {
    seen.push_back(runtime.PostedBatch());
    // A nested frame runs a batch of its own, then the outer one goes on.
    runtime.Post([&] { seen.push_back(runtime.PostedBatch()); });
    clock.RunFrames(1);
    seen.push_back(runtime.PostedBatch());
  });
  // Read before the batch starts, so the numbers can be checked relative to it: if this is 0, the
  // four entries are 1, 2, 0, 1.
  const unsigned long long before = runtime.LastPostedBatch();
  runtime.RunPostedBetweenFrames(0);
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[0], before + 1);  // the outer batch
  EXPECT_EQ(seen[1], before + 2);  // the nested one
  EXPECT_EQ(seen[2], 0u);          // the nested frame's pump, outside posted work
  EXPECT_EQ(seen[3], before + 1);  // the outer batch again
  EXPECT_EQ(runtime.PostedBatch(), 0u);
}

TEST_F(ReadableWatchTest, AnActionThatDropsItsOwnHandleIsNotCalledAgain) {
  int actions = 0;
  // Declared before it is assigned so that the action can capture the very handle that keeps it
  // registered.
  FrameHookHandle watch;
  watch = runtime.WatchReadable(ready.Fd(), [&] {
    ++actions;
    watch.Reset();
  });
  for (int turn = 0; turn < 3; ++turn) {
    // The descriptor is never read, so it is readable in all three turns; the count stays at 1
    // because of the reset alone.
    ready.Raise();
    runtime.Post([] {});
    clock.RunFrames(1);
  }
  EXPECT_EQ(actions, 1);
  EXPECT_FALSE(watch.Registered());
}

}  // namespace
}  // namespace velmora::engine
