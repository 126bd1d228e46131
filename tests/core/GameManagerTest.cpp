#include <gtest/gtest.h>

#include <fstream>

#include "core/AttributionStarter.h"
#include "core/GameManager.h"
#include "core/ScreenComponent.h"
#include "core/ShellSettings.h"
#include "device/RecordingDevice.h"
#include "engine/Runtime.h"
#include "engine/VirtualClock.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

namespace velmora::core {
namespace {

namespace engine = velmora::engine;

class GameManagerTest : public ::testing::Test {
 protected:
  GameManagerTest() {
    runtime.RegisterScene("Splash", [this](engine::Scene& scene) {
      auto& root = scene.CreateObject("GameManager");
      manager = &root.AddComponent<GameManager>();
      auto& alert = root.CreateChild("Alert");
      alert.SetActive(false);
      manager->alertObject = &alert;
      scene.CreateObject("FirstScreen");
    });
    runtime.RegisterScene("MainDashBoard",
                          [](engine::Scene& scene) { scene.CreateObject("Dashboard"); });
  }

  void WriteGames(const std::string& text) {
    std::ofstream(data.Path() / "GameAndVersion.json", std::ios::binary) << text;
  }

  velmora::testing::TempDir data;
  engine::Runtime runtime{data.Path()};
  engine::VirtualClock clock{runtime};
  GameManager* manager = nullptr;
};

TEST_F(GameManagerTest, BecomesTheInstanceAndSurvivesSceneChangesWithItsAlert) {
  runtime.LoadScene("Splash");
  clock.RunFrames(1);
  ASSERT_EQ(GameManager::Instance.get(), manager);
  engine::Ref<engine::ScreenObject> alert = manager->alertObject;

  runtime.LoadScene("MainDashBoard");
  clock.RunFrames(2);
  EXPECT_EQ(GameManager::Instance.get(), manager);
  EXPECT_TRUE(alert);
  EXPECT_EQ(runtime.FindScene("Splash"), nullptr);
  EXPECT_EQ(runtime.SceneAt(0).FindRoot("FirstScreen"), nullptr);
}

TEST_F(GameManagerTest, FirstFrameAppliesDisplaySettingsInOrderAndLoadsTheGames) {
  WriteGames(
      R"({"gameList":[{"gameType":"ludo","version":2.5,"zipUrl":"http://127.0.0.1/l.zip"}]})");
  std::vector<std::string> changes;
  runtime.Settings().SetObserver([&](const char* name) { changes.emplace_back(name); });
  runtime.LoadScene("Splash");
  clock.RunFrames(2);  // built at the end of the first frame, started in the second
  EXPECT_EQ(changes,
            (std::vector<std::string>{"targetFrameRate", "runInBackground", "sleepTimeout"}));
  EXPECT_EQ(runtime.Settings().TargetFrameRate(), 90);
  EXPECT_TRUE(runtime.Settings().RunInBackground());
  EXPECT_EQ(runtime.Settings().ScreenSleep(), engine::SleepTimeout::NeverSleep);
  ASSERT_EQ(manager->installedGames.size(), 1u);
  EXPECT_EQ(manager->installedGames[0].gameType, "ludo");
  EXPECT_EQ(manager->installedGames[0].version, 2.5f);
}

TEST_F(GameManagerTest, MissingGamesFileGivesAnEmptyListBeforeTheFirstFrame) {
  runtime.LoadScene("Splash");
  clock.RunFrames(2);
  EXPECT_EQ(runtime.Settings().TargetFrameRate(), 90);  // the first frame has run
  EXPECT_TRUE(manager->installedGames.empty());
  EXPECT_FALSE(manager->session.has_value());
  EXPECT_EQ(manager->environment, GameManager::Environment::DevLocal);
  EXPECT_FALSE(manager->isDebug);
}

TEST_F(GameManagerTest, HideKeepsOrDestroysTheObject) {
  auto& kept = runtime.CreateObject("Kept");
  kept.AddComponent<ScreenComponent>().Hide(false);
  auto& gone = runtime.CreateObject("Gone");
  gone.AddComponent<ScreenComponent>().Hide(true);
  engine::Ref<engine::ScreenObject> keptRef(&kept), goneRef(&gone);
  clock.RunFrames(1);
  ASSERT_TRUE(keptRef);
  EXPECT_FALSE(keptRef->ActiveSelf());
  EXPECT_FALSE(goneRef);
  keptRef->GetComponent<ScreenComponent>()->Show();
  EXPECT_TRUE(keptRef->ActiveSelf());
}

TEST_F(GameManagerTest, AttributionStartsTheSdkWithoutLoggingTheKey) {
  velmora::device::RecordingDevice device;
  auto* previous = velmora::device::DeviceServices::SetCurrent(&device);
  ShellSettings saved = ShellSettings::Current();
  ShellSettings::Current().attributionDevKey = "QwErTyUiOpAsDfGhJkLzXc";
  velmora::testing::LogCapture log;
  runtime.Settings().SetDeviceUniqueIdentifier("device-42");

  auto& script = runtime.CreateObject("Attribution").AddComponent<AttributionStarter>();
  script.appId = "app-7";
  clock.RunFrames(1);
  device.DeliverAttributionResponse(200);

  using Call = velmora::device::RecordingDevice::Call;
  EXPECT_EQ(device.calls, (std::vector<Call>{
                              {"SubscribeRequestResponse", {}},
                              {"Init", {"QwErTyUiOpAsDfGhJkLzXc", "app-7"}},
                              {"Start", {}},
                              {"SetCustomerUserId", {"device-42"}},
                              {"Log", {"onRequestResponse", " status code 200"}},
                          }));
  EXPECT_EQ(script.devKey, "QwErTyUiOpAsDfGhJkLzXc");
  for (const auto& line : log.Lines()) {
    EXPECT_EQ(line.find("QwErTyUiOpAsDfGhJkLzXc"), std::string::npos) << line;
  }
  ShellSettings::Current() = saved;
  velmora::device::DeviceServices::SetCurrent(previous);
}

TEST_F(GameManagerTest, AttributionResponseAfterTheScriptIsDestroyedReachesNothing) {
  velmora::device::RecordingDevice device;
  auto* previous = velmora::device::DeviceServices::SetCurrent(&device);
  auto& object = runtime.CreateObject("Attribution");
  object.AddComponent<AttributionStarter>();
  clock.RunFrames(1);
  device.calls.clear();
  device.DeliverAttributionResponse(200);
  ASSERT_EQ(device.calls.size(), 1u);  // reached while the script lives
  object.Destroy();
  clock.RunFrames(1);
  device.calls.clear();

  // The SDK still holds the handler; under ASan a handler that kept the
  // component's address would read freed memory here.
  device.DeliverAttributionResponse(500);
  EXPECT_TRUE(device.calls.empty());
  velmora::device::DeviceServices::SetCurrent(previous);
}

}  // namespace
}  // namespace velmora::core
