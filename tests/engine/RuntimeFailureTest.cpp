// Frames that go wrong: hooks that throw, and work over the per-frame caps.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "engine/Runtime.h"
#include "engine/VirtualClock.h"
#include "support/LogCapture.h"
#include "support/RecordingComponent.h"

namespace velmora::engine {
namespace {

using testing::RecordingComponent;

// Throws, from the hook it is told, either a std::exception or an int.
class Thrower : public Component {
 public:
  Thrower(std::string hook, bool throwInt) : hook_(std::move(hook)), throwInt_(throwInt) {
    RegisterOperation("Explode", [this] { Throw(); });
  }

 protected:
  void OnCreated() override { Maybe("created"); }
  void OnEnabled() override { Maybe("enabled"); }
  void OnDisabled() override { Maybe("disabled"); }
  void OnFirstFrame() override {
    if (hook_ == "routine") StartRoutine(Explodes());
    if (hook_ == "invocation") Schedule("Explode", 0.0);
    Maybe("first");
  }
  void OnFrame() override { Maybe("frame"); }
  void OnLateFrame() override { Maybe("late"); }
  void OnFixedStep() override { Maybe("fixed"); }
  void OnFocusChanged(bool) override { Maybe("focus"); }
  void OnDestroyed() override { Maybe("destroyed"); }

 private:
  void Maybe(const char* hook) {
    if (hook_ == hook) Throw();
  }
  void Throw() {
    if (throwInt_) throw 42;
    throw std::runtime_error("boom");
  }
  Routine Explodes() {
    co_await NextFrame{};
    Throw();
  }

  std::string hook_;
  bool throwInt_;
};

class Helper : public Component {
 public:
  int operations = 0;
  int routineSteps = 0;
  Helper() {
    RegisterOperation("Op", [this] { ++operations; });
  }
  Routine Counts() {
    for (;;) {
      ++routineSteps;
      co_await NextFrame{};
    }
  }
};

// Whatever a hook throws, it is logged with the hook's name and the rest of
// the frame runs: per-frame and late steps of others, timed invocations,
// routines, both background loads of the frame and the destruction queue.
TEST(RuntimeFailureTest, AThrowingHookIsLoggedByNameAndTheFrameGoesOn) {
  struct Case {
    std::string hook;
    std::string logged;  // for a std::exception; an int reads "an exception of type int"
  };
  const std::vector<Case> cases = {
      {"created", "The creation step of Thrower on \"T\" failed: "},
      {"enabled", "The enabling step of Thrower on \"T\" failed: "},
      {"first", "The first-frame step of Thrower on \"T\" failed: "},
      {"frame", "The per-frame step of Thrower on \"T\" failed: "},
      {"late", "The late-frame step of Thrower on \"T\" failed: "},
      {"fixed", "The fixed step of Thrower on \"T\" failed: "},
      {"focus", "The focus step of Thrower on \"T\" failed: "},
      {"disabled", "The disabling step of Thrower on \"T\" failed: "},
      {"destroyed", "The destruction step of Thrower on \"T\" failed: "},
      {"invocation", "The timed invocation \"Explode\" of Thrower on \"T\" failed: "},
      {"routine", "Routine ended by a failure: "},
      {"completion",
       "A completion callback of the background load of the scene \"Extra\" failed: "},
  };
  for (const Case& c : cases) {
    for (const bool throwInt : {false, true}) {
      SCOPED_TRACE(c.hook + (throwInt ? " (int)" : " (std::exception)"));
      std::vector<std::string> journal;
      velmora::testing::LogCapture log;
      {
        Runtime runtime;
        VirtualClock clock{runtime};
        runtime.RegisterScene("Extra", [](Scene& scene) { scene.CreateObject("Extra root"); });
        runtime.RegisterScene("Second", [](Scene& scene) { scene.CreateObject("Second root"); });
        auto& healthy = runtime.CreateObject("H").AddComponent<RecordingComponent>(journal, "h");
        auto& helper = runtime.CreateObject("Helper").AddComponent<Helper>();
        Ref<Thrower> thrower = &runtime.CreateObject("T").AddComponent<Thrower>(c.hook, throwInt);
        Ref<ScreenObject> doomed = &runtime.CreateObject("Doomed");
        clock.RunFrames(2);

        // One frame that asks for everything at once.
        runtime.SetFocus(false);
        helper.Schedule("Op", 0.0);
        helper.StartRoutine(helper.Counts());
        auto extra = runtime.LoadSceneAdditiveAsync("Extra");
        if (c.hook == "completion") {
          extra->OnCompleted([throwInt] {
            if (throwInt) throw 42;
            throw std::runtime_error("boom");
          });
        }
        auto second = runtime.LoadSceneAdditiveAsync("Second");
        thrower->Object().Destroy();
        doomed->Destroy();
        runtime.Tick(1.0 / 60);
        clock.RunFrames(1);

        EXPECT_EQ(healthy.frames, 4);
        EXPECT_EQ(std::count(journal.begin(), journal.end(), "h:late"), 4);
        EXPECT_EQ(helper.operations, 1);
        EXPECT_EQ(helper.routineSteps, 3);
        EXPECT_TRUE(extra->IsDone());
        EXPECT_TRUE(second->IsDone());
        EXPECT_NE(runtime.FindScene("Extra"), nullptr);
        EXPECT_NE(runtime.FindScene("Second"), nullptr);
        EXPECT_FALSE(thrower);
        EXPECT_FALSE(doomed);
      }
      std::string expected = c.logged + (throwInt ? "an exception of type int" : "boom");
      if (c.hook == "routine") expected += " (a routine of Thrower on \"T\")";
      const auto lines = log.Lines();
      EXPECT_NE(std::find(lines.begin(), lines.end(), expected), lines.end()) << expected;
    }
  }
}

// The per-frame caps keep a long or runaway frame bounded and say so.
TEST(RuntimeCapTest, FixedStepsOverTheCapAreDroppedWithAWarning) {
  class Stepper : public Component {
   public:
    int steps = 0;

   protected:
    void OnFixedStep() override { ++steps; }
  };
  velmora::testing::LogCapture log;
  Runtime runtime;
  runtime.SetFixedDeltaTime(0.02);
  auto& stepper = runtime.CreateObject("S").AddComponent<Stepper>();
  runtime.Tick(0.01);  // its first frame
  runtime.Tick(0.99);  // 50 steps due at 1.0 s
  EXPECT_EQ(stepper.steps, 10);
  EXPECT_EQ(log.Lines(), (std::vector<std::string>{
                             "A long frame ran 10 fixed steps, the most per frame, and dropped "
                             "40 more"}));
  runtime.Tick(0.02);  // back in step: no further warning
  EXPECT_EQ(stepper.steps, 11);
  EXPECT_EQ(log.Lines().size(), 1u);
}

TEST(RuntimeCapTest, FirstFramesOverThePassCapWaitForTheNextFrameWithAWarning) {
  // Each first-frame step enables the link made before it, which therefore
  // starts only in the next pass: a chain of 100 passes.
  class Link : public Component {
   public:
    Link(Link* previous, int& started) : previous_(previous), started_(started) {}

   protected:
    void OnFirstFrame() override {
      ++started_;
      if (previous_ != nullptr) previous_->SetEnabled(true);
    }

   private:
    Link* previous_;
    int& started_;
  };
  velmora::testing::LogCapture log;
  Runtime runtime;
  int started = 0;
  auto& chain = runtime.CreateObject("Chain");
  Link* previous = nullptr;
  for (int i = 0; i < 100; ++i) {
    auto& link = chain.AddComponent<Link>(previous, started);
    link.SetEnabled(false);
    previous = &link;
  }
  previous->SetEnabled(true);  // the last one starts the chain backwards
  runtime.Tick(0.01);
  EXPECT_EQ(started, 64);
  EXPECT_EQ(log.Lines(),
            (std::vector<std::string>{
                "First-frame steps reached 64 passes in one frame; 1 components wait for the "
                "next frame"}));
  runtime.Tick(0.01);
  EXPECT_EQ(started, 100);
  EXPECT_EQ(log.Lines().size(), 1u);
}
}  // namespace
}  // namespace velmora::engine
