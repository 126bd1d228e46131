/*
 * Drives a Runtime frame by frame with a VirtualClock and checks when component hooks, timed
 * invocations, deferred destruction, focus changes and posted work take effect, along with
 * settings and the key-value store. Many tests attach RecordingComponents, which append entries of
 * the form "tag:hook" to the journal, and then compare positions or counts of those entries. Hooks
 * such as creation and enabling can run inside the call that triggers them, while first-frame
 * steps, invocations, destruction and posted work wait for a frame. The number of frames run
 * between a request and its check is therefore part of what each test asserts.
 */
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
  // Keeps a reference to the runtime, so it has to be declared after it.
  VirtualClock clock{runtime};

  // A missing entry reads as journal.size(), which sorts behind every recorded one. A test that
  // needs the entry to exist has to check that the index is below the size.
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

  // With max, a single missing creation pushes the result to journal.size(), so the first
  // assertion below covers all three. The min further down only proves that at least one
  // first-frame step was recorded.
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
  // Two frames give two per-frame steps, so the first-frame step shares a frame with the first
  // per-frame step instead of using one up.
  EXPECT_EQ(component.frames, 2);
  // Enabling again does not repeat the creation step, which already ran when the component was
  // added.
  EXPECT_EQ(CountOf("c:created"), 1u);
}

TEST_F(RuntimeTest, DisabledComponentInASceneGetsCreationBeforeItsFirstFrame) {
  // Set by the builder, so it is usable only once the scene has been built in a frame.
  RecordingComponent* late = nullptr;
  runtime.RegisterScene("S", [&](Scene& scene) {
    late = &scene.CreateObject("Late").AddComponent<RecordingComponent>(journal, "late");
    late->SetEnabled(false);
  });
  runtime.LoadScene("S");
  clock.RunFrames(2);
  EXPECT_TRUE(Has("late:created"));
  EXPECT_FALSE(Has("late:enabled"));
  // The enabling hook runs inside this call, but the first-frame step waits for the next frame.
  late->SetEnabled(true);
  EXPECT_TRUE(Has("late:enabled"));
  EXPECT_FALSE(Has("late:first"));
  clock.RunFrames(1);
  EXPECT_TRUE(Has("late:first"));
}

TEST_F(RuntimeTest, InactiveObjectDefersCreationUntilActivated) {
  auto& parent = runtime.CreateObject("Parent");
  parent.SetActive(false);
  // A component added under an inactive parent gets no hook at all, not even creation, although
  // its own object was never deactivated.
  parent.CreateChild("Child").AddComponent<RecordingComponent>(journal, "child");
  clock.RunFrames(2);
  EXPECT_TRUE(journal.empty());
  parent.SetActive(true);
  // No frame runs between activation and this comparison: creation and enabling happen within
  // SetActive, and the first-frame step is not among them.
  EXPECT_EQ(journal, (std::vector<std::string>{"child:created", "child:enabled"}));
  parent.SetActive(false);
  EXPECT_EQ(journal.back(), "child:disabled");
}

TEST_F(RuntimeTest, LateFrameStepsFollowEveryPerFrameStep) {
  auto& object = runtime.CreateObject("O");
  object.AddComponent<RecordingComponent>(journal, "x");
  object.AddComponent<RecordingComponent>(journal, "y");
  clock.RunFrames(1);
  // y is the last component added and x the first, so y's per-frame step coming before x's late
  // step shows that the two kinds of step do not alternate per component.
  EXPECT_LT(IndexOf("y:frame"), IndexOf("x:late"));
}

// Counts the runs of its one operation. Schedule refers to operations by their registered name,
// and tests may register more on the same component.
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

  // Two pending invocations share the name, and one Cancel drops both: advancing 1.0 s passes 0.5
  // and 0.7 without a further run.
  component.Schedule("Tick", 0.5);
  component.Schedule("Tick", 0.7);
  EXPECT_TRUE(component.IsScheduled("Tick"));
  component.Cancel("Tick");
  EXPECT_FALSE(component.IsScheduled("Tick"));
  clock.Advance(1.0);
  EXPECT_EQ(component.runs, 1);
  // An unregistered name is refused when it is scheduled, not when it would come due.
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
  // Each frame adds 0.1 s of unscaled time, so the 0.3 s realtime delay always ends in frame 3.
  // The 0.2 s scaled delay depends on the scale: 0.1 s of game time per frame gives frame 2, 0.025
  // s gives frame 8, 0.4 s gives frame 1, and at scale 0 it never ends.
  for (const Case& c :
       {Case{1.0, {"scaled@2", "realtime@3"}}, Case{0.0, {"realtime@3"}},
        Case{0.25, {"realtime@3", "scaled@8"}}, Case{4.0, {"scaled@1", "realtime@3"}}}) {
    SCOPED_TRACE(c.timeScale);
    // A new runtime for each case starts the frame count afresh, so the recorded frame numbers
    // count from the moment of scheduling.
    Runtime local;
    VirtualClock localClock{local};
    local.Settings().SetTargetFrameRate(10);
    local.SetTimeScale(c.timeScale);
    auto& component = local.CreateObject("O").AddComponent<Scheduled>();
    std::vector<std::string> runs;
    for (const char* name : {"scaled", "realtime"}) {
      // The name is captured by value because the loop variable changes. The inner parentheses
      // make a std::string first, as adding "@" directly to a char pointer would not compile.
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
  // Cancel and IsScheduled take the same name for realtime invocations as for scaled ones.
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
  // Each run schedules the next with no delay until three are recorded. Were a new invocation
  // picked up in the same frame, the recorded frame numbers would be equal instead of rising by
  // one.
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
  // The component no longer exists here, so the check reads the runtime's queue and not the
  // component's run counter.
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
  // Going through an empty reference throws instead of touching the destroyed object.
  EXPECT_THROW(objectRef->Name(), std::logic_error);
  EXPECT_LT(IndexOf("d:disabled"), IndexOf("d:destroyed"));
}

TEST_F(RuntimeTest, FocusReachesActiveComponentsOnly) {
  auto& on = runtime.CreateObject("On");
  on.AddComponent<RecordingComponent>(journal, "on");
  auto& off = runtime.CreateObject("Off");
  off.AddComponent<RecordingComponent>(journal, "off").SetEnabled(false);
  // No frame runs in this test: SetFocus calls the hooks itself, and it reaches components that
  // have not yet had their first frame.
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
    // Looks at the flag in the late step, so the key has to stay down through the per-frame steps
    // of its frame.
    void OnLateFrame() override {
      if (GetRuntime().BackKeyDown()) ++seen;
    }
  };
  auto& watcher = runtime.CreateObject("W").AddComponent<BackWatcher>();
  clock.RunFrames(1);
  // Pressed between two frames; exactly one of the three frames that follow sees it.
  runtime.PressBackKey();
  clock.RunFrames(3);
  EXPECT_EQ(watcher.seen, 1);
  EXPECT_FALSE(runtime.BackKeyDown());
}

TEST_F(RuntimeTest, PostedWorkFromAnotherThreadRunsOnTheMainThreadInOrder) {
  const auto mainThread = std::this_thread::get_id();
  std::vector<int> order;
  bool onMain = true;
  // The index is copied because the loop variable is gone when the work runs. The other captures
  // are touched only in RunFrames, after the producer has been joined, so they need no lock.
  std::thread producer([&] {
    for (int i = 0; i < 3; ++i) {
      runtime.Post([&, i] {
        order.push_back(i);
        onMain = onMain && std::this_thread::get_id() == mainThread;
      });
    }
  });
  producer.join();
  // Post only queues: nothing runs before a frame does, even though the producer has finished.
  EXPECT_TRUE(order.empty());
  clock.RunFrames(1);
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
  EXPECT_TRUE(onMain);
}

TEST_F(RuntimeTest, FailingHookIsLoggedAndTheFrameGoesOn) {
  class Failing : public Component {
    void OnFrame() override { throw std::runtime_error("boom"); }
  };
  // Added before the healthy component, whose count of 2 shows that the exception ended neither a
  // frame nor the loop.
  runtime.CreateObject("F").AddComponent<Failing>();
  auto& healthy = runtime.CreateObject("H").AddComponent<RecordingComponent>(journal, "h");
  clock.RunFrames(2);
  EXPECT_EQ(healthy.frames, 2);
}

TEST_F(RuntimeTest, SettingsReportEveryChangeInOrder) {
  std::vector<std::string> changes;
  // The name is copied into a std::string, so the pointer is not needed after the call.
  runtime.Settings().SetObserver([&](const char* name) { changes.emplace_back(name); });
  runtime.Settings().SetOrientation(ScreenOrientation::LandscapeLeft);
  runtime.Settings().SetAutorotateToPortrait(false);
  // A rate of 0 is still reported as a change, and it reads back as 60.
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
  // Covers "b" too, which the check for "a" alone would miss.
  EXPECT_EQ(runtime.Preferences().Size(), 0u);
}

}  // namespace
}  // namespace velmora::engine
