/*
 * Checks the exact sequence of settings that the orientation presets write, not just the final
 * state. The fixture starts a runtime with one loaded scene, and the test installs an observer on
 * the runtime's settings that turns each reported change into a "name=value" string. It then calls
 * the static presets one after another and clears the list between them, so each comparison covers
 * one preset.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/AppSettings.h"
#include "engine/OrientationPresets.h"
#include "engine/Runtime.h"
#include "engine/VirtualClock.h"
#include "support/TempDir.h"

namespace velmora::engine {
namespace {

class OrientationPresetsTest : public ::testing::Test {
 protected:
  OrientationPresetsTest() {
    runtime.RegisterScene("Main", [this](Scene& scene) { holder = &scene.CreateObject("Holder"); });
    runtime.LoadScene("Main");
    clock.RunFrames(1);
  }

  // Declaration order matters: the runtime is built from the directory's path and the clock from
  // the runtime, and destruction goes the other way round.
  testing::TempDir data;
  Runtime runtime{data.Path()};
  VirtualClock clock{runtime};
  ScreenObject* holder = nullptr;
};

TEST_F(OrientationPresetsTest, PresetsApplyTheirStepsInOrder) {
  auto& settings = runtime.Settings();
  std::vector<std::string> changes;
  // The observer reads the value back from the settings when it is told the name. A name not
  // handled here is recorded with an empty value, so an unexpected setting also makes the
  // comparison fail.
  settings.SetObserver([&](const char* setting) {
    const std::string name = setting;
    std::string value;
    if (name == "orientation") value = ScreenOrientationName(settings.Orientation());
    if (name == "autorotateToPortrait") value = settings.AutorotateToPortrait() ? "yes" : "no";
    if (name == "autorotateToPortraitUpsideDown") {
      value = settings.AutorotateToPortraitUpsideDown() ? "yes" : "no";
    }
    if (name == "autorotateToLandscapeLeft") {
      value = settings.AutorotateToLandscapeLeft() ? "yes" : "no";
    }
    if (name == "autorotateToLandscapeRight") {
      value = settings.AutorotateToLandscapeRight() ? "yes" : "no";
    }
    changes.push_back(name + "=" + value);
  });
  const std::string autoRotation =
      std::string("orientation=") + ScreenOrientationName(ScreenOrientation::AutoRotation);
  const std::string landscapeLeft =
      std::string("orientation=") + ScreenOrientationName(ScreenOrientation::LandscapeLeft);
  const std::string portrait =
      std::string("orientation=") + ScreenOrientationName(ScreenOrientation::Portrait);

  OrientationPresets::SetLandscape();
  EXPECT_EQ(changes,
            (std::vector<std::string>{landscapeLeft, "autorotateToLandscapeLeft=yes",
                                      "autorotateToLandscapeRight=yes", "autorotateToPortrait=no",
                                      "autorotateToPortraitUpsideDown=no", autoRotation}));
  changes.clear();

  OrientationPresets::SetPortrait();
  EXPECT_EQ(changes,
            (std::vector<std::string>{
                portrait, "autorotateToPortrait=yes", "autorotateToPortraitUpsideDown=yes",
                "autorotateToLandscapeLeft=no", "autorotateToLandscapeRight=no", autoRotation}));
  changes.clear();

  // No turn is forced: the only orientation set is auto-rotation.
  OrientationPresets::SetAny();
  // Portrait and auto-rotation were already set by the preset before, yet they are expected again:
  // the observer hears of a write even when the value stays the same.
  EXPECT_EQ(changes,
            (std::vector<std::string>{
                "autorotateToPortrait=yes", "autorotateToPortraitUpsideDown=yes",
                "autorotateToLandscapeLeft=yes", "autorotateToLandscapeRight=yes", autoRotation}));
  // The observer refers to locals of this test, while the runtime belongs to the fixture and
  // outlives them, so it is taken off before they go.
  settings.SetObserver({});
}

}  // namespace
}  // namespace velmora::engine
