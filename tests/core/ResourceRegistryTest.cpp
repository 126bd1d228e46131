#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "core/ResourceRegistry.h"
#include "engine/Runtime.h"
#include "engine/VirtualClock.h"
#include "support/TempDir.h"

namespace velmora::core {
namespace {

namespace engine = velmora::engine;

class ResourceRegistryTest : public ::testing::Test {
 protected:
  ResourceRegistryTest() {
    runtime.RegisterScene("Main",
                          [this](engine::Scene& scene) { holder = &scene.CreateObject("Holder"); });
    runtime.LoadScene("Main");
    clock.RunFrames(1);
  }
  ~ResourceRegistryTest() override { ResourceRegistry::Clear(); }

  testing::TempDir data;
  engine::Runtime runtime{data.Path()};
  engine::VirtualClock clock{runtime};
  engine::ScreenObject* holder = nullptr;
};

TEST_F(ResourceRegistryTest, FindersAnswerOnlyForAResourceOfTheirKind) {
  ResourceRegistry::RegisterTemplate(
      "Prefabs/Alert", {.name = "Alert", .active = false, .build = [](engine::ScreenObject&) {}});
  ResourceRegistry::RegisterImage("Images/Coin", backend::RgbaImage{1, 1, {1, 2, 3, 4}});

  auto alert = ResourceRegistry::FindTemplate("Prefabs/Alert");
  ASSERT_TRUE(alert);
  EXPECT_EQ(alert->name, "Alert");
  EXPECT_EQ(runtime.SceneAt(0).FindRoot("Alert"), nullptr);  // loading places no copy
  auto coin = ResourceRegistry::FindImage("Images/Coin");
  ASSERT_TRUE(coin);
  EXPECT_EQ(coin->pixels, (std::vector<std::uint8_t>{1, 2, 3, 4}));

  EXPECT_FALSE(ResourceRegistry::FindTemplate("Images/Coin"));
  EXPECT_FALSE(ResourceRegistry::FindImage("Prefabs/Alert"));
  EXPECT_FALSE(ResourceRegistry::FindTemplate("Prefabs/Missing"));
  EXPECT_FALSE(ResourceRegistry::FindImage(""));
}

}  // namespace
}  // namespace velmora::core
