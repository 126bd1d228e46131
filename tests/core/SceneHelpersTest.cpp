#include <gtest/gtest.h>

#include "core/DashboardStarter.h"
#include "core/ShellConstants.h"
#include "engine/AudioListener.h"
#include "engine/EventSystem.h"
#include "engine/Runtime.h"
#include "engine/VirtualClock.h"
#include "support/LogCapture.h"

namespace velmora::core {
namespace {

namespace engine = velmora::engine;

// An empty component: it gives the tests something to start routines on and to enable or disable.
class Host : public engine::Component {};

class SceneHelpersTest : public ::testing::Test {
 protected:
  SceneHelpersTest() {
    runtime.RegisterScene("MainDashBoard", [this](engine::Scene& scene) {
      auto& root = scene.CreateObject("Dashboard root");
      eventSystem = &root.AddComponent<engine::EventSystem>();
      listener = &root.AddComponent<engine::AudioListener>();
      host = &root.AddComponent<Host>();
      ++dashboardsBuilt;
    });
    runtime.RegisterScene("Splash",
                          [](engine::Scene& scene) { scene.CreateObject("Splash root"); });
    runtime.LoadScene("MainDashBoard");
    // The scene is built during a frame, so the pointers the tests use are null until this one has
    // run.
    clock.RunFrames(1);
  }

  engine::Runtime runtime;
  engine::VirtualClock clock{runtime};
  engine::EventSystem* eventSystem = nullptr;
  engine::AudioListener* listener = nullptr;
  Host* host = nullptr;
  int dashboardsBuilt = 0;
};

TEST_F(SceneHelpersTest, AdditiveLoadDisablesTheOldInputAndEarsThenCallsBackInALaterFrame) {
  engine::Ref<engine::EventSystem> oldEvents(eventSystem);
  engine::Ref<engine::AudioListener> oldListener(listener);
  const auto calledIn = runtime.FrameCount();
  unsigned long long calledBackIn = 0;
  auto handle = host->StartRoutine(ShellConstants::Scene::LoadSceneAdditively(
      "MainDashBoard", nullptr, [&] { calledBackIn = runtime.FrameCount(); }));
  EXPECT_FALSE(oldEvents->Enabled());
  EXPECT_FALSE(oldListener->Enabled());
  EXPECT_EQ(calledBackIn, 0u);
  clock.RunFrames(3);
  EXPECT_GT(calledBackIn, calledIn);
  EXPECT_EQ(dashboardsBuilt, 2);
  EXPECT_EQ(runtime.SceneCount(), 2u);
  EXPECT_FALSE(handle.Running());
  EXPECT_FALSE(oldEvents->Enabled());  // their scene stays loaded, they stay off
}

TEST_F(SceneHelpersTest, AdditiveLoadWithoutObjectOrCallbackStillLoads) {
  host->StartRoutine(ShellConstants::Scene::LoadSceneAdditively("Splash", nullptr, nullptr));
  clock.RunFrames(2);
  EXPECT_NE(runtime.FindScene("Splash"), nullptr);
  EXPECT_NE(runtime.FindScene("MainDashBoard"), nullptr);
}

TEST_F(SceneHelpersTest, TheObjectIsActivatedFirst) {
  auto& overlay = runtime.SceneAt(0).CreateObject("Overlay");
  overlay.SetActive(false);
  host->StartRoutine(ShellConstants::Scene::LoadSceneAdditively("Splash", &overlay, nullptr));
  EXPECT_TRUE(overlay.ActiveSelf());
}

TEST_F(SceneHelpersTest, WithoutAnEventSystemNothingIsDisabledOrLoaded) {
  velmora::testing::LogCapture log;
  eventSystem->SetEnabled(false);
  bool called = false;
  host->StartRoutine(
      ShellConstants::Scene::LoadSceneAdditively("Splash", nullptr, [&] { called = true; }));
  clock.RunFrames(2);
  EXPECT_TRUE(listener->Enabled());
  EXPECT_FALSE(called);
  EXPECT_EQ(runtime.FindScene("Splash"), nullptr);
  EXPECT_EQ(log.Sink().Entries().size(), 1u);
}

TEST_F(SceneHelpersTest, WithoutAnAudioListenerTheEventSystemIsOffAndNothingLoads) {
  listener->SetEnabled(false);
  bool called = false;
  host->StartRoutine(
      ShellConstants::Scene::LoadSceneAdditively("Splash", nullptr, [&] { called = true; }));
  clock.RunFrames(2);
  EXPECT_FALSE(eventSystem->Enabled());
  EXPECT_FALSE(called);
  EXPECT_EQ(runtime.FindScene("Splash"), nullptr);
}

TEST_F(SceneHelpersTest, AnUnknownSceneGivesInputAndEarsBackAndIsLogged) {
  velmora::testing::LogCapture log;
  bool called = false;
  auto handle = host->StartRoutine(
      ShellConstants::Scene::LoadSceneAdditively("Nowhere", nullptr, [&] { called = true; }));
  EXPECT_FALSE(eventSystem->Enabled());
  EXPECT_FALSE(listener->Enabled());
  clock.RunFrames(3);
  EXPECT_FALSE(handle.Running());
  EXPECT_TRUE(eventSystem->Enabled());
  EXPECT_TRUE(listener->Enabled());
  EXPECT_FALSE(called);
  EXPECT_EQ(runtime.SceneCount(), 1u);
  EXPECT_EQ(log.Lines(),
            (std::vector<std::string>{
                "The scene \"Nowhere\" could not be loaded: no scene named \"Nowhere\""}));
}

TEST_F(SceneHelpersTest, UnloadEndsTheNamedSceneAndIgnoresUnknownNames) {
  runtime.LoadSceneAdditiveAsync("Splash");
  clock.RunFrames(1);
  auto unknown = host->StartRoutine(ShellConstants::Scene::UnloadSceneInBackground("Nowhere"));
  EXPECT_FALSE(unknown.Running());
  EXPECT_EQ(runtime.SceneCount(), 2u);

  auto handle = host->StartRoutine(ShellConstants::Scene::UnloadSceneInBackground("Splash"));
  EXPECT_TRUE(handle.Running());
  clock.RunFrames(2);
  EXPECT_FALSE(handle.Running());
  EXPECT_EQ(runtime.FindScene("Splash"), nullptr);
  EXPECT_EQ(runtime.SceneCount(), 1u);
}

TEST_F(SceneHelpersTest, DashboardStarterEnablesTheDashboard0point1sAfterItsFirstFrame) {
  runtime.Settings().SetTargetFrameRate(90);
  auto& root = runtime.SceneAt(0).CreateObject("Controls");
  auto& dashboard = root.AddComponent<Host>();
  dashboard.SetEnabled(false);
  auto& control = root.AddComponent<DashboardStarter>();
  control.dashboardController = &dashboard;
  clock.RunFrames(1);  // first frame: schedules StartDashboard
  clock.RunFrames(8);
  EXPECT_FALSE(dashboard.Enabled());
  clock.RunFrames(1);
  EXPECT_TRUE(dashboard.Enabled());
}

TEST_F(SceneHelpersTest, DashboardStarterUnloadsTheFirstScene) {
  runtime.LoadSceneAdditiveAsync("Splash");
  clock.RunFrames(1);
  auto& control = runtime.SceneAt(0).CreateObject("Controls").AddComponent<DashboardStarter>();
  control.UnloadFirstScene();
  clock.RunFrames(1);
  EXPECT_EQ(runtime.FindScene("Splash"), nullptr);
}

}  // namespace
}  // namespace velmora::core
