/*
 * Checks how a Runtime builds, replaces, adds and unloads scenes, and what becomes of their
 * objects. Scenes are registered as builder functions, and a load or unload is a request that a
 * later frame carries out. The tests therefore request, run frames, and then read the scene list,
 * the surviving objects and the journal that RecordingComponents write. Background requests return
 * an operation that reports completion or failure, and templates and the search for active
 * components are covered at the end.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "engine/Runtime.h"
#include "engine/VirtualClock.h"
#include "support/RecordingComponent.h"

namespace velmora::engine {
namespace {

using testing::RecordingComponent;

class SceneTest : public ::testing::Test {
 protected:
  SceneTest() {
    // Registering only stores the builder; it runs when the scene is loaded. Marking Keeper covers
    // its whole subtree, so Alert outlives the scene as well, while Screen ends with it.
    runtime.RegisterScene("First", [this](Scene& scene) {
      auto& keeper = scene.CreateObject("Keeper");
      keeper.AddComponent<RecordingComponent>(journal, "keeper");
      keeper.CreateChild("Alert").AddComponent<RecordingComponent>(journal, "alert");
      keeper.MarkSurvivesSceneChanges();
      scene.CreateObject("Screen").AddComponent<RecordingComponent>(journal, "screen");
    });
    runtime.RegisterScene("Second", [this](Scene& scene) {
      scene.CreateObject("Dashboard").AddComponent<RecordingComponent>(journal, "dash");
    });
  }

  bool Has(const std::string& entry) const {
    return std::find(journal.begin(), journal.end(), entry) != journal.end();
  }

  std::vector<std::string> journal;  // outlives the runtime, whose shutdown still records
  Runtime runtime;
  VirtualClock clock{runtime};
};

TEST_F(SceneTest, SingleLoadEndsEverySceneObjectThatDoesNotSurvive) {
  runtime.LoadScene("First");
  clock.RunFrames(1);
  ASSERT_EQ(runtime.SceneCount(), 1u);
  // A Ref turns empty when its object is destroyed, so it can still be tested after the load,
  // where a plain pointer would dangle.
  Ref<ScreenObject> screen(runtime.SceneAt(0).FindRoot("Screen"));
  ASSERT_TRUE(screen);

  // The replaced scene is gone from the list after one frame. Keeper has moved to the surviving
  // objects, is still active and got no destruction step.
  runtime.LoadScene("Second");
  clock.RunFrames(1);
  EXPECT_FALSE(screen);
  EXPECT_TRUE(Has("screen:destroyed"));
  EXPECT_FALSE(Has("keeper:destroyed"));
  EXPECT_FALSE(Has("alert:destroyed"));
  ASSERT_EQ(runtime.SceneCount(), 1u);
  EXPECT_EQ(runtime.SceneAt(0).Name(), "Second");
  ASSERT_EQ(runtime.SurvivingObjects().size(), 1u);
  EXPECT_EQ(runtime.SurvivingObjects()[0]->Name(), "Keeper");
  EXPECT_TRUE(runtime.SurvivingObjects()[0]->ActiveInHierarchy());
  clock.RunFrames(1);
  EXPECT_TRUE(Has("dash:first"));
}

TEST_F(SceneTest, AdditiveLoadCompletesInALaterFrameAndOnlyThenCallsBack) {
  runtime.LoadScene("First");
  clock.RunFrames(1);
  const auto requestedIn = runtime.FrameCount();
  auto operation = runtime.LoadSceneAdditiveAsync("Second");
  // Stays 0 if the callback never runs, which fails the later comparison because at least one
  // frame had passed before the request.
  unsigned long long completedIn = 0;
  operation->OnCompleted([&] { completedIn = runtime.FrameCount(); });
  EXPECT_FALSE(operation->IsDone());
  EXPECT_EQ(runtime.SceneCount(), 1u);
  EXPECT_FALSE(Has("dash:created"));

  clock.RunFrames(1);
  EXPECT_TRUE(operation->IsDone());
  EXPECT_GT(completedIn, requestedIn);
  EXPECT_EQ(runtime.SceneCount(), 2u);
  EXPECT_NE(runtime.FindScene("First"), nullptr);  // nothing was unloaded
  EXPECT_TRUE(Has("dash:created"));
}

TEST_F(SceneTest, BackgroundUnloadEndsTheSceneInALaterFrame) {
  runtime.LoadScene("First");
  clock.RunFrames(1);
  runtime.LoadSceneAdditiveAsync("Second");
  clock.RunFrames(1);
  auto operation = runtime.UnloadSceneAsync("First");
  ASSERT_NE(operation, nullptr);
  EXPECT_FALSE(operation->IsDone());
  // A second request for the same scene gives null, so a caller cannot rely on getting an
  // operation back.
  EXPECT_EQ(runtime.UnloadSceneAsync("First"), nullptr);  // already on its way out
  clock.RunFrames(1);
  EXPECT_TRUE(operation->IsDone());
  EXPECT_EQ(runtime.FindScene("First"), nullptr);
  EXPECT_TRUE(Has("screen:destroyed"));
  // Keeper was built by this scene but no longer belongs to it, so unloading the scene leaves it
  // alone.
  EXPECT_FALSE(Has("keeper:destroyed"));
}

TEST_F(SceneTest, UnloadingASceneThatIsNotLoadedDoesNothing) {
  runtime.LoadScene("First");
  clock.RunFrames(1);
  const auto before = journal;
  // Asking to unload a scene that is registered but not loaded gives null instead of throwing.
  EXPECT_EQ(runtime.UnloadSceneAsync("Second"), nullptr);
  clock.RunFrames(1);
  EXPECT_EQ(runtime.SceneCount(), 1u);
  EXPECT_FALSE(Has("screen:destroyed"));
}

TEST_F(SceneTest, UnknownSceneNamesAreRefused) {
  // A single load checks the name in the call itself, unlike the background load below, which
  // reports the failure through its operation.
  EXPECT_THROW(runtime.LoadScene("Nowhere"), std::invalid_argument);
}

// Writes how the operation ended into seen. The operation is taken by value so that the suspended
// routine keeps it alive, while seen is a reference and must outlive the routine. Awaiting resumes
// after a failure as well as a success, so the routine has to ask which it was.
Routine AwaitOperation(std::shared_ptr<AsyncOperation> operation, std::string& seen) {
  co_await operation;
  seen = operation->Failed() ? "failed: " + operation->Error() : "loaded";
}

// A background load of a name no scene has cannot run: it fails in the frame
// it would have run in, visibly to the routine awaiting it, and the loads
// requested beside it still run.
TEST_F(SceneTest, BackgroundLoadOfAnUnknownSceneFailsForItsAwaitingRoutine) {
  auto& host = runtime.CreateObject("Host").AddComponent<RecordingComponent>(journal, "host");
  auto missing = runtime.LoadSceneAdditiveAsync("Nowhere");
  auto present = runtime.LoadSceneAdditiveAsync("Second");
  std::string missingSeen;
  std::string presentSeen;
  host.StartRoutine(AwaitOperation(missing, missingSeen));
  host.StartRoutine(AwaitOperation(present, presentSeen));
  // Even a load that cannot succeed stays pending until a frame runs, which leaves time for a
  // routine to start waiting on it.
  EXPECT_FALSE(missing->IsDone());
  clock.RunFrames(1);
  EXPECT_TRUE(missing->IsDone());
  EXPECT_TRUE(missing->Failed());
  EXPECT_FALSE(present->Failed());
  EXPECT_EQ(missingSeen, "failed: no scene named \"Nowhere\"");
  EXPECT_EQ(presentSeen, "loaded");
  // Only "Second" counts; the failed load leaves no empty scene behind.
  EXPECT_EQ(runtime.SceneCount(), 1u);
}

// An unload applies to the scene loaded when it was asked for, never to one
// of the same name loaded later in that frame or beside it.
TEST(SceneUnloadTargetTest, UnloadEndsTheSceneItWasAskedFor) {
  // The request that competes with the unload: a single load or a background load made after it,
  // or a background load made before it.
  enum class Then { SingleLoadAfter, BackgroundLoadAfter, BackgroundLoadBefore };
  struct Case {
    const char* name;
    Then then;
  };
  for (const Case& c : {Case{"single load after", Then::SingleLoadAfter},
                        Case{"background load after", Then::BackgroundLoadAfter},
                        Case{"background load before", Then::BackgroundLoadBefore}}) {
    SCOPED_TRACE(c.name);
    Runtime runtime;
    VirtualClock clock{runtime};
    int built = 0;
    // Numbers each build, so that two scenes of the same name can be told apart by their root:
    // "Build 1" is the one loaded first, "Build 2" the one requested beside the unload.
    runtime.RegisterScene(
        "Splash", [&](Scene& scene) { scene.CreateObject("Build " + std::to_string(++built)); });
    runtime.LoadScene("Splash");
    clock.RunFrames(1);
    ASSERT_EQ(runtime.SceneCount(), 1u);

    std::shared_ptr<AsyncOperation> unload;
    // Requested before the unload but not yet built, so the unload must still settle on "Build 1",
    // the only scene loaded at that moment.
    if (c.then == Then::BackgroundLoadBefore) runtime.LoadSceneAdditiveAsync("Splash");
    unload = runtime.UnloadSceneAsync("Splash");
    ASSERT_NE(unload, nullptr);
    // The single load ends "Build 1" by itself. The unload must still finish without failing, and
    // must not take "Build 2" in its place.
    if (c.then == Then::SingleLoadAfter) runtime.LoadScene("Splash");
    if (c.then == Then::BackgroundLoadAfter) runtime.LoadSceneAdditiveAsync("Splash");
    clock.RunFrames(3);

    EXPECT_TRUE(unload->IsDone());
    EXPECT_FALSE(unload->Failed());
    ASSERT_EQ(runtime.SceneCount(), 1u);
    EXPECT_NE(runtime.SceneAt(0).FindRoot("Build 2"), nullptr);
    // Exactly two builds: the remaining scene comes from the one competing request, and nothing
    // was built again.
    EXPECT_EQ(built, 2);
  }
}

// Roots a builder marks to survive scene loads are created in their place in
// the tree, not after the roots that follow them.
TEST_F(SceneTest, CreationRunsInTreeOrderAlsoForSurvivingRoots) {
  runtime.RegisterScene("Ordered", [this](Scene& scene) {
    scene.CreateObject("Before").AddComponent<RecordingComponent>(journal, "before");
    auto& kept = scene.CreateObject("Kept");
    kept.AddComponent<RecordingComponent>(journal, "kept");
    kept.CreateChild("Kept child").AddComponent<RecordingComponent>(journal, "kept child");
    // Marked after its child is added and before the next root exists, so the expected order has
    // Kept and its child between Before and After.
    kept.MarkSurvivesSceneChanges();
    scene.CreateObject("After").AddComponent<RecordingComponent>(journal, "after");
  });
  runtime.LoadScene("Ordered");
  clock.RunFrames(1);
  std::vector<std::string> created;
  for (const auto& entry : journal) {
    // Keeps the creation entries only, since enabling and frame steps are recorded in the same
    // journal.
    if (entry.ends_with(":created")) created.push_back(entry);
  }
  EXPECT_EQ(created, (std::vector<std::string>{"before:created", "kept:created",
                                               "kept child:created", "after:created"}));
  ASSERT_EQ(runtime.SurvivingObjects().size(), 1u);
  EXPECT_EQ(runtime.SurvivingObjects()[0]->Name(), "Kept");
}

TEST_F(SceneTest, FindFirstActiveSkipsDisabledAndInactiveComponents) {
  runtime.LoadScene("First");
  clock.RunFrames(1);
  auto* first = runtime.FindFirstActive<RecordingComponent>();
  ASSERT_NE(first, nullptr);
  // Three components are active at first: keeper, alert and screen. Disabling the one found makes
  // the search move on to another.
  first->SetEnabled(false);
  auto* second = runtime.FindFirstActive<RecordingComponent>();
  ASSERT_NE(second, nullptr);
  EXPECT_NE(second, first);
  runtime.SceneAt(0).FindRoot("Screen")->SetActive(false);
  // Deactivating Keeper also rules out Alert below it, whose own object was never deactivated, so
  // nothing is left to find.
  for (ScreenObject* root : runtime.SurvivingObjects()) root->SetActive(false);
  EXPECT_EQ(runtime.FindFirstActive<RecordingComponent>(), nullptr);
}

TEST_F(SceneTest, TemplateCopiesBuildBeforeTheyActivate) {
  auto& container = runtime.CreateObject("Container");
  // The false makes copies start inactive. The builder can then add components and children
  // without any hook running on a half-built object.
  ObjectTemplate row{"Row", false, [this](ScreenObject& object) {
                       object.AddComponent<RecordingComponent>(journal, "row");
                       object.CreateChild("Label");
                     }};
  // The builder runs within this call: the label child is already there, while the component's
  // creation step waits for activation.
  auto& copy = container.Instantiate(row);
  EXPECT_FALSE(copy.ActiveSelf());
  EXPECT_FALSE(Has("row:created"));
  EXPECT_EQ(copy.ChildCount(), 1u);
  copy.SetActive(true);
  EXPECT_TRUE(Has("row:created"));
  // Compares addresses: the container's child is the returned object itself.
  EXPECT_EQ(&container.Child(0), &copy);
}

}  // namespace
}  // namespace velmora::engine
