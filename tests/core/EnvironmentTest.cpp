#include <gtest/gtest.h>

#include <cstdlib>

#include "core/GameManager.h"
#include "core/ShellSettings.h"
#include "core/YmConstants.h"
#include "engine/Runtime.h"
#include "support/TempDir.h"

namespace velmora::core {
namespace {

class EnvironmentTest : public ::testing::Test {
 protected:
  EnvironmentTest() : saved_(ShellSettings::Current()) {
    auto& settings = ShellSettings::Current();
    settings.devLocalHost = "192.168.1.20";
    settings.devLiveHost = "dev-live.test";
    settings.stagingHost = "staging.test";
    settings.productionHost = "api.test";
    manager = &runtime.CreateObject("GameManager").AddComponent<GameManager>();
  }
  ~EnvironmentTest() override { ShellSettings::Current() = saved_; }

  ShellSettings saved_;
  velmora::testing::TempDir data;
  velmora::engine::Runtime runtime{data.Path()};
  GameManager* manager = nullptr;
};

// The statics live for the process, so a fresh process of this test binary
// shows their state before any check has asked (other tests may have asked
// already in this one).
TEST_F(EnvironmentTest, UrlsAreEmptyUntilTheVersionCheckFirstAsks) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        const bool fresh = YmConstants::HostDeatils::Host.empty() &&
                           YmConstants::HostDeatils::GET_API_VERSION.empty() &&
                           YmConstants::HostDeatils::environemnts->getPort() == ":4008";
        std::exit(fresh ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(EnvironmentTest, EachEnvironmentYieldsItsSchemeHostAndPort) {
  struct Case {
    GameManager::Environment environment;
    std::string host;
    std::string versionsUrl;
    std::string wss;
  };
  const Case cases[] = {
      {GameManager::Environment::DevLocal, "http://192.168.1.20:4008",
       "http://192.168.1.20:4008/api/v1/versions", "ws"},
      {GameManager::Environment::DevLive, "http://dev-live.test:8121",
       "http://dev-live.test:8121/api/v1/versions", "ws"},
      {GameManager::Environment::Staging, "http://staging.test:8080",
       "http://staging.test:8080/api/v1/versions", "ws"},
      {GameManager::Environment::Production, "https://api.test", "https://api.test/api/v1/versions",
       "wss"},
  };
  for (const auto& c : cases) {
    manager->environment_Select = c.environment;
    EXPECT_EQ(YmConstants::Api::GET_API_VERSION(), c.versionsUrl);
    EXPECT_EQ(YmConstants::HostDeatils::Host, c.host);
    EXPECT_EQ(YmConstants::HostDeatils::environemnts->getWss(), c.wss);
  }
}

TEST_F(EnvironmentTest, AnUnknownSelectionKeepsThePreviousEnvironment) {
  manager->environment_Select = GameManager::Environment::Staging;
  YmConstants::Api::GET_API_VERSION();
  manager->environment_Select = static_cast<GameManager::Environment>(7);
  EXPECT_EQ(YmConstants::Api::GET_API_VERSION(), "http://staging.test:8080/api/v1/versions");
}

TEST_F(EnvironmentTest, ConstantsCarryTheirFixedTexts) {
  EXPECT_EQ(YmConstants::HostDeatils::Web_FILE_NAME, "build");
  EXPECT_EQ(YmConstants::HostDeatils::APK_FILE_NAME, "ApkDownload");
  EXPECT_EQ(YmConstants::StreamAssetPath::index_html, "index.html");
  EXPECT_EQ(YmConstants::Message::Alert_Title, "Alert");
  EXPECT_EQ(YmConstants::Scene::Splash, "Splash");
  EXPECT_EQ(YmConstants::Scene::Dashboard, "MainDashBoard");
  EXPECT_EQ(YmConstants::WebviewCallback::Orientation_Horizontal, "Orientation_Horizontal");
}

}  // namespace
}  // namespace velmora::core
