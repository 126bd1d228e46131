#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <thread>
#include <vector>

#include "engine/AppThread.h"
#include "engine/Routine.h"
#include "engine/Runtime.h"
#include "engine/ScreenObject.h"
#include "engine/VirtualClock.h"
#include "support/LogCapture.h"

namespace {

using velmora::engine::AppThread;
using velmora::engine::LogLevel;
using velmora::engine::Routine;
using velmora::engine::Runtime;
using velmora::engine::ScreenObject;
using velmora::engine::VirtualClock;

constexpr int kProducers = 4;
constexpr int kActionsPerProducer = 3000;
constexpr int kRoutineEvery = 100;  // one routine per this many actions
constexpr int kKinds = 3;
constexpr int kPaceEvery = 50;  // actions between waits for a main-thread frame

Routine Once(int& runs) {
  ++runs;
  co_return;
}

// Producers queue into all three queues while the main thread ticks frames;
// what the actions record is touched only on the main thread.
class AppThreadThreadStressTest : public ::testing::Test {
 protected:
  AppThreadThreadStressTest() : clock(runtime) {
    runtime.SetFixedDeltaTime(clock.FrameStep() * 2);  // some frames without a fixed step
    AppThread::initAppThread();
    clock.RunFrames(1);
  }

  ~AppThreadThreadStressTest() override {
    AppThread::initAppThread();
    clock.RunFrames(10);
  }

  void Produce(int producer) {
    for (int i = 0; i < kActionsPerProducer; ++i) {
      const int kind = i % kKinds;
      auto action = [this, producer, kind, i] {
        if (std::this_thread::get_id() != mainThread) ++offMainThread;
        seen[producer][kind].push_back(i);
        ++ran;
      };
      if (kind == 0) AppThread::executeInFrame(action);
      if (kind == 1) AppThread::executeInLateFrame(action);
      if (kind == 2) AppThread::executeInFixedStep(action);
      if (i % kPaceEvery == 0) {
        // Let the main thread take a frame, so queueing and running overlap.
        const int seenFrame = framesTicked.load();
        while (framesTicked.load() == seenFrame) std::this_thread::yield();
      }
      if (i % kRoutineEvery == 0) {
        const size_t id = static_cast<size_t>(producer * kActionsPerProducer + i);
        AppThread::executeRoutine([this, id] { return Once(routineRuns[id]); });
      }
    }
    ++producersDone;
  }

  // Ticks frames until every action ran; `everyFrame` runs between frames.
  void RunAll(const std::function<void(int)>& everyFrame) {
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p) producers.emplace_back([this, p] { Produce(p); });
    // A hang guard only: the assertions below do not depend on time.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(5);
    int frame = 0;
    while ((producersDone.load() < kProducers || ran < kProducers * kActionsPerProducer) &&
           std::chrono::steady_clock::now() < giveUp) {
      clock.RunFrames(1);
      everyFrame(++frame);
      framesTicked.store(frame);
      std::this_thread::yield();
    }
    for (auto& producer : producers) producer.join();
    clock.RunFrames(5);  // what the last frames queued
  }

  void ExpectEveryActionOnceInProducerOrder() {
    EXPECT_EQ(ran, kProducers * kActionsPerProducer);
    EXPECT_EQ(offMainThread, 0);
    for (int p = 0; p < kProducers; ++p) {
      for (int kind = 0; kind < kKinds; ++kind) {
        std::vector<int> expected;
        for (int i = kind; i < kActionsPerProducer; i += kKinds) expected.push_back(i);
        EXPECT_EQ(seen[p][kind], expected) << "producer " << p << ", kind " << kind;
      }
    }
    for (const auto& entry : log.Sink().Entries()) {
      EXPECT_NE(entry.level, LogLevel::Error) << entry.text;
    }
  }

  velmora::testing::LogCapture log;
  Runtime runtime;
  VirtualClock clock;
  const std::thread::id mainThread = std::this_thread::get_id();
  std::atomic<int> producersDone{0};
  std::atomic<int> framesTicked{0};
  int ran = 0;
  int offMainThread = 0;
  std::array<std::array<std::vector<int>, kKinds>, kProducers> seen;
  std::vector<int> routineRuns = std::vector<int>(kProducers * kActionsPerProducer, 0);
};

TEST_F(AppThreadThreadStressTest, ThreadStressEveryActionRunsOnceInProducerOrder) {
  RunAll([](int) {});
  ExpectEveryActionOnceInProducerOrder();
  // The dispatcher was live throughout: every routine started exactly once.
  for (size_t id = 0; id < routineRuns.size(); ++id) {
    EXPECT_EQ(routineRuns[id], id % kActionsPerProducer % kRoutineEvery == 0 ? 1 : 0) << id;
  }
}

TEST_F(AppThreadThreadStressTest, ThreadStressQueuesOutliveReplacedDispatchers) {
  // Every seventh frame the dispatcher goes, or a fresh one is made when none
  // is left: the static queues keep every action through the gaps, and a
  // routine starts at most once (none while no dispatcher exists).
  RunAll([this](int frame) {
    if (frame % 7 != 0) return;
    bool destroyed = false;
    for (ScreenObject* object : runtime.SurvivingObjects()) {
      if (object->Name() == "MainThreadExecuter" && !object->IsDestroyQueued()) {
        object->Destroy();
        destroyed = true;
      }
    }
    if (!destroyed) AppThread::initAppThread();
  });
  ExpectEveryActionOnceInProducerOrder();
  for (size_t id = 0; id < routineRuns.size(); ++id) EXPECT_LE(routineRuns[id], 1) << id;
}

}  // namespace
