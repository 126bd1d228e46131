/*
 * Pins down how MainThreadQueue hands posted callables to the thread that runs them. Post adds an
 * item and answers whether it begins a batch; RunPending takes the batch waiting at that moment,
 * runs it in order and passes an exception thrown by an item to the given handler, whose answer
 * settles what becomes of the items left. Work posted during a run joins a later batch, which a
 * nested run may take early. The items record what they did in locals captured by reference, and
 * the tests compare those records after a run.
 */
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "engine/MainThreadQueue.h"

namespace velmora::engine {
namespace {

using AfterFailure = MainThreadQueue::AfterFailure;

// Gives the handler for runs in which nothing may throw: being called at all fails the test, while
// RunTheRest lets the remaining items run so that later expectations still say something useful.
MainThreadQueue::FailureHandler Unexpected() {
  return [](const std::exception_ptr&) {
    ADD_FAILURE() << "no work should fail here";
    return AfterFailure::RunTheRest;
  };
}

TEST(MainThreadQueueTest, WorkRunsOnceInOrderAndWorkPostedMeanwhileWaitsForTheNextRun) {
  MainThreadQueue queue;
  std::vector<std::string> ran;
  queue.Post([&] {
    ran.push_back("a");
    queue.Post([&] { ran.push_back("posted by a"); });
  });
  queue.Post([&] { ran.push_back("b"); });
  queue.RunPending(Unexpected());
  EXPECT_EQ(ran, (std::vector<std::string>{"a", "b"}));
  queue.RunPending(Unexpected());
  EXPECT_EQ(ran, (std::vector<std::string>{"a", "b", "posted by a"}));
  // A third run finds nothing waiting, so the count stays at 3; an item kept after running would
  // raise it.
  queue.RunPending(Unexpected());
  EXPECT_EQ(ran.size(), 3u);
}

// The answer tells a poster when to wake the main thread: once per batch.
TEST(MainThreadQueueTest, PostSaysWhetherItBeginsTheNextBatch) {
  MainThreadQueue queue;
  std::vector<bool> begun;
  // The inner push happens only when the item runs, so the answers arrive in this order: true for
  // this post, false for the second, true for the one made during the run, false for the post
  // after it, which joins that waiting batch, and true once the second run has emptied the queue.
  begun.push_back(queue.Post([&] { begun.push_back(queue.Post([] {})); }));
  begun.push_back(queue.Post([] {}));
  queue.RunPending(Unexpected());  // the item posted while it runs begins a batch
  begun.push_back(queue.Post([] {}));
  queue.RunPending(Unexpected());
  begun.push_back(queue.Post([] {}));
  EXPECT_EQ(begun, (std::vector<bool>{true, false, true, false, true}));
}

TEST(MainThreadQueueTest, AFailureIsHandedToTheHandlerWhichSaysWhetherTheBatchGoesOn) {
  for (const AfterFailure after : {AfterFailure::RunTheRest, AfterFailure::DropTheRest}) {
    MainThreadQueue queue;
    std::vector<std::string> ran;
    std::vector<std::string> failures;
    queue.Post([&] { ran.push_back("before"); });
    queue.Post([] { throw std::runtime_error("broken"); });
    queue.Post([&] { ran.push_back("after"); });
    queue.RunPending([&](const std::exception_ptr& failure) {
      try {
        std::rethrow_exception(failure);
      } catch (const std::exception& e) {
        failures.emplace_back(e.what());
      }
      return after;
    });
    EXPECT_EQ(failures, (std::vector<std::string>{"broken"}));
    if (after == AfterFailure::RunTheRest) {
      EXPECT_EQ(ran, (std::vector<std::string>{"before", "after"}));
    } else {
      EXPECT_EQ(ran, (std::vector<std::string>{"before"}));
    }
    // A dropped item is gone for good, not kept for the next run.
    queue.RunPending(Unexpected());
    // With RunTheRest both recording items have already run, giving 2. With DropTheRest "after"
    // was discarded, so the size stays at 1 even after another run.
    EXPECT_EQ(ran.size(), after == AfterFailure::RunTheRest ? 2u : 1u);
  }
}

TEST(MainThreadQueueTest, WhatTheWorkCapturedIsReleasedWhenTheRunReturns) {
  MainThreadQueue queue;
  auto held = std::make_shared<int>(7);
  std::weak_ptr<int> watch = held;
  // Moving the pointer into the closure leaves the queue's item as the sole owner, so the weak
  // pointer expires exactly when that item is destroyed.
  queue.Post([held = std::move(held)] {});
  EXPECT_FALSE(watch.expired());
  queue.RunPending(Unexpected());
  EXPECT_TRUE(watch.expired());
}

TEST(MainThreadQueueTest, ARunInsideARunTakesOnlyWhatWasPostedSince) {
  MainThreadQueue queue;
  std::vector<std::string> ran;
  queue.Post([&] {
    queue.Post([&] { ran.push_back("inner"); });
    // "second" already belongs to the outer batch, so this run takes just "inner" and returns
    // before "outer" is recorded.
    queue.RunPending(Unexpected());  // a nested frame
    ran.push_back("outer");
  });
  queue.Post([&] { ran.push_back("second"); });
  queue.RunPending(Unexpected());
  EXPECT_EQ(ran, (std::vector<std::string>{"inner", "outer", "second"}));
}

// Producers post while the main thread runs the queue; every item runs once,
// on the main thread, each producer's items in the order it posted them.
TEST(MainThreadQueueTest, ThreadStressEveryItemRunsOnceInEachProducersOrder) {
  constexpr int kProducers = 4;
  constexpr int kItems = 5000;
  MainThreadQueue queue;
  const auto mainThread = std::this_thread::get_id();
  std::array<std::vector<int>, kProducers> seen;
  // Plain ints and vectors are enough here because the items that change them run inside
  // RunPending on this thread; an item run elsewhere would be counted in offMain.
  int offMain = 0;
  int ran = 0;
  std::atomic<int> done{0};
  std::vector<std::thread> producers;
  for (int p = 0; p < kProducers; ++p) {
    producers.emplace_back([&, p] {
      for (int i = 0; i < kItems; ++i) {
        queue.Post([&, p, i] {
          if (std::this_thread::get_id() != mainThread) ++offMain;
          seen[p].push_back(i);
          ++ran;
        });
      }
      ++done;
    });
  }
  // Both conditions matter: the producers must have finished posting, and all 4 * 5000 = 20000
  // items must have run, since some may still be queued when the last producer counts itself done.
  while (done.load() < kProducers || ran < kProducers * kItems) {
    queue.RunPending(Unexpected());
    std::this_thread::yield();
  }
  for (auto& producer : producers) producer.join();
  EXPECT_EQ(offMain, 0);
  for (int p = 0; p < kProducers; ++p) {
    ASSERT_EQ(seen[p].size(), static_cast<size_t>(kItems)) << p;
    for (int i = 0; i < kItems; ++i) ASSERT_EQ(seen[p][i], i) << p;
  }
}

}  // namespace
}  // namespace velmora::engine
