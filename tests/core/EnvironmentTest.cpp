#include <gtest/gtest.h>

#include <cstdlib>

#include "core/GameManager.h"
#include "core/ShellConstants.h"
#include "core/ShellSettings.h"
#include "engine/Runtime.h"
#include "support/TempDir.h"

namespace velmora::core {
namespace {

class EnvironmentTest : public ::testing::Test {
 protected:
  // Copies the settings before the body overwrites them; the destructor writes this copy back, so
  // the test hosts don't reach later tests in the same process.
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
  // Declared before runtime, which takes its path on construction and is destroyed first.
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
        const bool fresh = ShellConstants::HostDetails::Host.empty() &&
                           ShellConstants::HostDetails::VersionsUrl.empty() &&
                           ShellConstants::HostDetails::environment->PortText() == ":4008";
        std::exit(fresh ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(EnvironmentTest, EachEnvironmentYieldsItsSchemeHostAndPort) {
  struct Case {
    GameManager::Environment environment;
    std::string host;
    std::string versionsUrl;
    std::string socketScheme;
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
    manager->environment = c.environment;
    EXPECT_EQ(ShellConstants::Api::VersionsUrl(), c.versionsUrl);
    EXPECT_EQ(ShellConstants::HostDetails::Host, c.host);
    EXPECT_EQ(ShellConstants::HostDetails::environment->SocketScheme(), c.socketScheme);
  }
}

TEST_F(EnvironmentTest, AnUnknownSelectionKeepsThePreviousEnvironment) {
  manager->environment = GameManager::Environment::Staging;
  ShellConstants::Api::VersionsUrl();
  manager->environment = static_cast<GameManager::Environment>(7);
  EXPECT_EQ(ShellConstants::Api::VersionsUrl(), "http://staging.test:8080/api/v1/versions");
}

TEST_F(EnvironmentTest, ConstantsCarryTheirFixedTexts) {
  EXPECT_EQ(ShellConstants::HostDetails::kBundleFileName, "build");
  EXPECT_EQ(ShellConstants::HostDetails::kPackageFileName, "ApkDownload");
  EXPECT_EQ(ShellConstants::AssetPaths::kIndexHtml, "index.html");
  EXPECT_EQ(ShellConstants::Message::kAlertTitle, "Alert");
  EXPECT_EQ(ShellConstants::Scene::Splash, "Splash");
  EXPECT_EQ(ShellConstants::Scene::Dashboard, "MainDashBoard");
  EXPECT_EQ(ShellConstants::PageMessageTypes::OrientationHorizontal, "Orientation_Horizontal");
}

}  // namespace
}  // namespace velmora::core
