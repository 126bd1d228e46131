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

class RuntimeTest : public ::testing::Test {
 protected:
  std::vector<std::string> journal;  // outlives the runtime, whose shutdown still records
  Runtime runtime;
  VirtualClock clock{runtime};

  size_t IndexOf(const std::string& entry) const {
    auto it = std::find(journal.begin(), journal.end(), entry);
    return it == journal.end() ? journal.size() : static_cast<size_t>(it - journal.begin());
  }
  bool Has(const std::string& entry) const { return IndexOf(entry) < journal.size(); }
  size_t CountOf(const std::string& entry) const {
    return static_cast<size_t>(std::count(journal.begin(), journal.end(), entry));
  }
};

TEST_F(RuntimeTest, EveryCreationOfASceneRunsBeforeAnyFirstFrameOfIt) {
  runtime.RegisterScene("Splash", [this](Scene& scene) {
    auto& a = scene.CreateObject("A");
    a.AddComponent<RecordingComponent>(journal, "a1");
    a.AddComponent<RecordingComponent>(journal, "a2");
    auto& b = scene.CreateObject("B");
    b.CreateChild("B child").AddComponent<RecordingComponent>(journal, "b");
  });
  runtime.LoadScene("Splash");
  clock.RunFrames(2);

  const size_t lastCreation =
      std::max({IndexOf("a1:created"), IndexOf("a2:created"), IndexOf("b:created")});
  const size_t firstFirstFrame =
      std::min({IndexOf("a1:first"), IndexOf("a2:first"), IndexOf("b:first")});
  ASSERT_LT(lastCreation, journal.size());
  ASSERT_LT(firstFirstFrame, journal.size());
  EXPECT_LT(lastCreation, firstFirstFrame);
  // Creation and enabling come in pairs per component, in tree order.
  EXPECT_EQ(IndexOf("a1:enabled"), IndexOf("a1:created") + 1);
  EXPECT_LT(IndexOf("a2:created"), IndexOf("b:created"));
  // The first frame of each component precedes its first per-frame step.
  EXPECT_LT(IndexOf("b:first"), IndexOf("b:frame"));
}

TEST_F(RuntimeTest, DisabledComponentIsCreatedButStartsOnlyOnceEnabled) {
  auto& object = runtime.CreateObject("Holder");
  auto& component = object.AddComponent<RecordingComponent>(journal, "c");
  // Added to a live object: created at once, so disable it before a frame runs.
  component.SetEnabled(false);
  clock.RunFrames(3);
  EXPECT_TRUE(Has("c:created"));
  EXPECT_FALSE(Has("c:first"));
  EXPECT_EQ(component.frames, 0);

  component.SetEnabled(true);
  clock.RunFrames(2);
  EXPECT_EQ(CountOf("c:first"), 1u);
  EXPECT_EQ(component.frames, 2);
  EXPECT_EQ(CountOf("c:created"), 1u);
}

TEST_F(RuntimeTest, DisabledComponentInASceneGetsCreationBeforeItsFirstFrame) {
  RecordingComponent* late = nullptr;
  runtime.RegisterScene("S", [&](Scene& scene) {
    late = &scene.CreateObject("Late").AddComponent<RecordingComponent>(journal, "late");
    late->SetEnabled(false);
  });
  runtime.LoadScene("S");
  clock.RunFrames(2);
  EXPECT_TRUE(Has("late:created"));
  EXPECT_FALSE(Has("late:enabled"));
  late->SetEnabled(true);
  EXPECT_TRUE(Has("late:enabled"));
  EXPECT_FALSE(Has("late:first"));
  clock.RunFrames(1);
  EXPECT_TRUE(Has("late:first"));
}

TEST_F(RuntimeTest, InactiveObjectDefersCreationUntilActivated) {
  auto& parent = runtime.CreateObject("Parent");
  parent.SetActive(false);
  parent.CreateChild("Child").AddComponent<RecordingComponent>(journal, "child");
  clock.RunFrames(2);
  EXPECT_TRUE(journal.empty());
  parent.SetActive(true);
  EXPECT_EQ(journal, (std::vector<std::string>{"child:created", "child:enabled"}));
  parent.SetActive(false);
  EXPECT_EQ(journal.back(), "child:disabled");
}

TEST_F(RuntimeTest, LateFrameStepsFollowEveryPerFrameStep) {
  auto& object = runtime.CreateObject("O");
  object.AddComponent<RecordingComponent>(journal, "x");
  object.AddComponent<RecordingComponent>(journal, "y");
  clock.RunFrames(1);
  EXPECT_LT(IndexOf("y:frame"), IndexOf("x:late"));
}

class Scheduled : public Component {
 public:
  int runs = 0;
  Scheduled() {
    RegisterOperation("Tick", [this] { ++runs; });
  }
};

TEST_F(RuntimeTest, TimedInvocationRunsWhileDisabledAndIsCancelledByName) {
  runtime.Settings().SetTargetFrameRate(90);
  auto& object = runtime.CreateObject("O");
  auto& component = object.AddComponent<Scheduled>();
  component.Schedule("Tick", 0.1);
  component.SetEnabled(false);
  object.SetActive(false);  // hidden objects keep their invocations too
  clock.RunFrames(8);       // 0.0889 s
  EXPECT_EQ(component.runs, 0);
  clock.RunFrames(1);  // the ninth frame reaches 0.1 s
  EXPECT_EQ(component.runs, 1);

  component.Schedule("Tick", 0.5);
  component.Schedule("Tick", 0.7);
  EXPECT_TRUE(component.IsScheduled("Tick"));
  component.Cancel("Tick");
  EXPECT_FALSE(component.IsScheduled("Tick"));
  clock.Advance(1.0);
  EXPECT_EQ(component.runs, 1);
  EXPECT_THROW(component.Schedule("Missing", 1.0), std::invalid_argument);
}

// Frames of 0.1 s at several time scales: a realtime invocation comes after
// its delay in unscaled time, a scaled one after its delay in game time.
TEST_F(RuntimeTest, RealtimeInvocationsIgnoreTheTimeScale) {
  velmora::testing::LogCapture log;  // fast time runs into the fixed-step cap
  struct Case {
    double timeScale;
    std::vector<std::string> runs;  // "<operation>@<frame>" over 10 frames
  };
  for (const Case& c :
       {Case{1.0, {"scaled@2", "realtime@3"}}, Case{0.0, {"realtime@3"}},
        Case{0.25, {"realtime@3", "scaled@8"}}, Case{4.0, {"scaled@1", "realtime@3"}}}) {
    SCOPED_TRACE(c.timeScale);
    Runtime local;
    VirtualClock localClock{local};
    local.Settings().SetTargetFrameRate(10);
    local.SetTimeScale(c.timeScale);
    auto& component = local.CreateObject("O").AddComponent<Scheduled>();
    std::vector<std::string> runs;
    for (const char* name : {"scaled", "realtime"}) {
      component.RegisterOperation(name, [&runs, &local, name] {
        runs.push_back(name + ("@" + std::to_string(local.FrameCount())));
      });
    }
    component.Schedule("scaled", 0.2);
    component.ScheduleRealtime("realtime", 0.3);
    EXPECT_TRUE(component.IsScheduled("realtime"));
    localClock.RunFrames(10);
    EXPECT_EQ(runs, c.runs);
    EXPECT_THROW(component.ScheduleRealtime("Missing", 1.0), std::invalid_argument);
  }
}

TEST_F(RuntimeTest, RealtimeInvocationsAreCancelledByNameAndEndWithTheirComponent) {
  auto& object = runtime.CreateObject("O");
  auto& component = object.AddComponent<Scheduled>();
  component.ScheduleRealtime("Tick", 0.1);
  component.Cancel("Tick");
  EXPECT_FALSE(component.IsScheduled("Tick"));
  clock.Advance(0.5);
  EXPECT_EQ(component.runs, 0);
  component.ScheduleRealtime("Tick", 0.1);
  object.Destroy();
  clock.Advance(0.5);
  EXPECT_EQ(runtime.Invocations().Pending(), 0u);
}

TEST_F(RuntimeTest, InvocationScheduledFromAnInvocationWaitsForTheNextFrame) {
  auto& object = runtime.CreateObject("O");
  auto& component = object.AddComponent<Scheduled>();
  std::vector<unsigned long long> frames;
  component.RegisterOperation("Again", [&] {
    frames.push_back(runtime.FrameCount());
    if (frames.size() < 3) component.Schedule("Again", 0.0);
  });
  component.Schedule("Again", 0.0);
  clock.RunFrames(5);
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_EQ(frames[1], frames[0] + 1);
  EXPECT_EQ(frames[2], frames[1] + 1);
}

TEST_F(RuntimeTest, InvocationsEndWithTheirComponent) {
  auto& object = runtime.CreateObject("O");
  auto& component = object.AddComponent<Scheduled>();
  component.Schedule("Tick", 0.05);
  object.Destroy();
  clock.Advance(0.2);
  EXPECT_EQ(runtime.Invocations().Pending(), 0u);
}

TEST_F(RuntimeTest, DestroyedObjectsReadAsEmptyReferences) {
  auto& object = runtime.CreateObject("O");
  auto& component = object.AddComponent<RecordingComponent>(journal, "d");
  Ref<ScreenObject> objectRef(&object);
  Ref<RecordingComponent> componentRef(&component);
  clock.RunFrames(1);
  object.Destroy();
  EXPECT_TRUE(objectRef);  // destruction happens at the end of the frame
  clock.RunFrames(1);
  EXPECT_FALSE(objectRef);
  EXPECT_FALSE(componentRef);
  EXPECT_THROW(objectRef->Name(), std::logic_error);
  EXPECT_LT(IndexOf("d:disabled"), IndexOf("d:destroyed"));
}

TEST_F(RuntimeTest, FocusReachesActiveComponentsOnly) {
  auto& on = runtime.CreateObject("On");
  on.AddComponent<RecordingComponent>(journal, "on");
  auto& off = runtime.CreateObject("Off");
  off.AddComponent<RecordingComponent>(journal, "off").SetEnabled(false);
  runtime.SetFocus(false);
  runtime.SetFocus(true);
  EXPECT_TRUE(Has("on:blur"));
  EXPECT_TRUE(Has("on:focus"));
  EXPECT_FALSE(Has("off:blur"));
  EXPECT_TRUE(runtime.HasFocus());
}

TEST_F(RuntimeTest, BackKeyIsDownForOneFrame) {
  class BackWatcher : public Component {
   public:
    int seen = 0;
    void OnLateFrame() override {
      if (GetRuntime().BackKeyDown()) ++seen;
    }
  };
  auto& watcher = runtime.CreateObject("W").AddComponent<BackWatcher>();
  clock.RunFrames(1);
  runtime.PressBackKey();
  clock.RunFrames(3);
  EXPECT_EQ(watcher.seen, 1);
  EXPECT_FALSE(runtime.BackKeyDown());
}

TEST_F(RuntimeTest, PostedWorkFromAnotherThreadRunsOnTheMainThreadInOrder) {
  const auto mainThread = std::this_thread::get_id();
  std::vector<int> order;
  bool onMain = true;
  std::thread producer([&] {
    for (int i = 0; i < 3; ++i) {
      runtime.Post([&, i] {
        order.push_back(i);
        onMain = onMain && std::this_thread::get_id() == mainThread;
      });
    }
  });
  producer.join();
  EXPECT_TRUE(order.empty());
  clock.RunFrames(1);
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
  EXPECT_TRUE(onMain);
}

TEST_F(RuntimeTest, FailingHookIsLoggedAndTheFrameGoesOn) {
  class Failing : public Component {
    void OnFrame() override { throw std::runtime_error("boom"); }
  };
  runtime.CreateObject("F").AddComponent<Failing>();
  auto& healthy = runtime.CreateObject("H").AddComponent<RecordingComponent>(journal, "h");
  clock.RunFrames(2);
  EXPECT_EQ(healthy.frames, 2);
}

TEST_F(RuntimeTest, SettingsReportEveryChangeInOrder) {
  std::vector<std::string> changes;
  runtime.Settings().SetObserver([&](const char* name) { changes.emplace_back(name); });
  runtime.Settings().SetOrientation(ScreenOrientation::LandscapeLeft);
  runtime.Settings().SetAutorotateToPortrait(false);
  runtime.Settings().SetTargetFrameRate(0);
  EXPECT_EQ(changes,
            (std::vector<std::string>{"orientation", "autorotateToPortrait", "targetFrameRate"}));
  EXPECT_EQ(runtime.Settings().TargetFrameRate(), 60);
}

TEST_F(RuntimeTest, KeyValueStoreClears) {
  runtime.Preferences().Set("a", "1");
  runtime.Preferences().Set("b", "2");
  EXPECT_EQ(runtime.Preferences().Get("a"), "1");
  runtime.Preferences().Clear();
  EXPECT_FALSE(runtime.Preferences().Has("a"));
  EXPECT_EQ(runtime.Preferences().Size(), 0u);
}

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
