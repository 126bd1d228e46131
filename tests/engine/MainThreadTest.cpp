#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "engine/AsyncOperation.h"
#include "engine/MainThread.h"
#include "engine/MainThreadQueue.h"
#include "engine/Runtime.h"

namespace velmora::engine {
namespace {

// Runs `call` on a thread of its own and waits for it.
void OnAnotherThread(const std::function<void()>& call) {
  std::thread thread(call);
  thread.join();
}

class Operations : public Component {
 public:
  Operations() {
    RegisterOperation("Tick", [] {});
  }
};

// Main-thread-only work called from another thread while this thread runs a
// runtime: in a checked build it aborts naming the function; in an unchecked
// one nothing stands in its way.
TEST(MainThreadDeathTest, WorkOffTheRuntimesThreadAbortsNamingTheFunction) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  Runtime runtime;
  ScreenObject& object = runtime.CreateObject("Holder");
  auto& operations = object.AddComponent<Operations>();
  AsyncOperation operation("a test operation");
  MainThreadQueue queue;
  struct Case {
    const char* function;
    std::function<void()> call;
  };
  const std::vector<Case> cases = {
      {"Runtime::Tick", [&] { runtime.Tick(0.01); }},
      {"Runtime::CreateObject", [&] { runtime.CreateObject("Off"); }},
      {"ScreenObject::SetActive", [&] { object.SetActive(false); }},
      {"InvocationScheduler::Schedule", [&] { operations.Schedule("Tick", 1.0); }},
      {"AsyncOperation::Complete", [&] { operation.Complete(); }},
      {"MainThreadQueue::RunPending",
       [&] {
         queue.RunPending(
             [](const std::exception_ptr&) { return MainThreadQueue::AfterFailure::RunTheRest; });
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.function);
    if constexpr (kMainThreadChecks) {
      EXPECT_DEATH(OnAnotherThread(c.call), std::string(c.function) +
                                                ".* is main thread only and was called off the "
                                                "thread that runs the runtime");
    } else {
      bool returned = false;
      OnAnotherThread([&] {
        c.call();
        returned = true;
      });
      EXPECT_TRUE(returned);
    }
  }
}

// What may happen on other threads does not trip the check.
TEST(MainThreadTest, OtherThreadsPostAndRunRuntimesOfTheirOwn) {
  Runtime runtime;
  int posted = 0;
  OnAnotherThread([&] { runtime.Post([&] { ++posted; }); });
  runtime.Tick(0.01);
  EXPECT_EQ(posted, 1);

  // A thread that made a runtime is that runtime's main thread.
  unsigned long long framesThere = 0;
  OnAnotherThread([&] {
    Runtime own;
    own.CreateObject("There").AddComponent<Operations>().Schedule("Tick", 0.0);
    own.Tick(0.01);
    own.Tick(0.01);
    framesThere = own.FrameCount();
  });
  EXPECT_EQ(framesThere, 2u);
  EXPECT_TRUE(IsMainThread());
}

}  // namespace
}  // namespace velmora::engine
