/*
 * Builds a loader in two scenes and checks that one instance survives the scene change, that its
 * spinner turns by frames, and that its overlay appears and leaves through a DialogBox. Each
 * scene's callback fills its own LoaderParts, so the first loader's handles stay usable after the
 * second scene has built a duplicate. ShowLoader(true) activates overlay and caption;
 * ShowLoader(false) stops the spinner at once but leaves hiding the overlay to the dialog's timed
 * close.
 */
#include "engine/CanvasGroup.h"
#include "engine/Scene.h"
#include "engine/Text.h"
#include "engine/Transform.h"
#include "ui/DialogBox.h"
#include "ui/Loader.h"
#include "ui/UiFixture.h"

namespace velmora::ui {
namespace {

struct LoaderParts {
  engine::Ref<Loader> loader;  // a Ref: a later loader removes itself
  engine::Transform* spinner = nullptr;
  engine::ScreenObject* overlay = nullptr;
  engine::Transform* panel = nullptr;
  engine::Text* caption = nullptr;
};

// The loader as a scene lays it out: the component on a root object, the
// hidden overlay with its slide-in dialog and spinner, and the caption.
LoaderParts BuildLoader(engine::ScreenObject& root) {
  LoaderParts parts;
  auto& overlay = root.CreateChild("Overlay");
  // The overlay is hidden before its dialog is added, so the slide-in waits for ShowLoader to
  // activate it.
  overlay.SetActive(false);
  auto& dialog = overlay.AddComponent<DialogBox>();
  dialog.background = &overlay.AddComponent<engine::CanvasGroup>();
  auto& panel = overlay.CreateChild("Panel");
  dialog.box = &panel.AddComponent<engine::Transform>();
  parts.panel = dialog.box.get();
  parts.spinner = &panel.CreateChild("Spinner").AddComponent<engine::Transform>();
  auto& caption = root.CreateChild("Caption");
  caption.SetActive(false);
  parts.caption = &caption.AddComponent<engine::Text>("Loading...");
  parts.overlay = &overlay;
  parts.loader = &root.AddComponent<Loader>();
  parts.loader->spinner = parts.spinner;
  parts.loader->overlay = &overlay;
  parts.loader->loadingText = parts.caption;
  return parts;
}

class LoaderTest : public testing::UiFixture {
 protected:
  LoaderTest() {
    // The callback runs when the scene loads, so parts is empty until the LoadScene call below.
    runtime.RegisterScene("Splash", [this](engine::Scene& scene) {
      parts = BuildLoader(scene.CreateObject("Loader"));
    });
    runtime.RegisterScene("MainDashBoard", [this](engine::Scene& scene) {
      second = BuildLoader(scene.CreateObject("Loader"));
    });
    runtime.LoadScene("Splash");
    clock.RunFrames(1);
  }

  LoaderParts parts;
  LoaderParts second;
};

TEST_F(LoaderTest, FirstLoaderStaysAndALaterOneRemovesItsOwnObject) {
  ASSERT_EQ(Loader::Instance, parts.loader);
  engine::Ref<Loader> first = parts.loader;
  runtime.LoadScene("MainDashBoard");
  clock.RunFrames(2);
  EXPECT_TRUE(first);  // survived the change of scene
  EXPECT_EQ(Loader::Instance.get(), first.get());
  ASSERT_TRUE(runtime.FindScene("MainDashBoard"));
  // The Ref tests false once the duplicate has been destroyed, and the FindRoot check shows that
  // its whole object went with it, not just the component.
  EXPECT_FALSE(second.loader);
  EXPECT_EQ(runtime.FindScene("MainDashBoard")->FindRoot("Loader"), nullptr);
}

TEST_F(LoaderTest, SpinnerTurnsFiveDegreesClockwisePerFrameWhileShown) {
  parts.loader->ShowLoader(true);
  EXPECT_TRUE(parts.overlay->ActiveSelf());
  EXPECT_TRUE(parts.caption->Object().ActiveSelf());
  clock.RunFrames(3);
  // Clockwise is negative and the angle is reported within a full turn: 3 frames of 5 degrees give
  // 360 - 15 = 345.
  EXPECT_EQ(parts.spinner->GetRotationZ(), 345.0f);

  // Per frame, not per second: a slower frame rate turns no slower per frame.
  runtime.Settings().SetTargetFrameRate(30);
  clock.RunFrames(3);
  // Three more frames take off another 15 degrees, although each now lasts longer.
  EXPECT_EQ(parts.spinner->GetRotationZ(), 330.0f);

  parts.loader->ShowLoader(false);
  EXPECT_FALSE(parts.loader->IsTurning());
  clock.RunFrames(5);
  EXPECT_EQ(parts.spinner->GetRotationZ(), 330.0f);
}

TEST_F(LoaderTest, ClosingHidesTheOverlayThroughItsDialogAndKeepsTheCaption) {
  parts.loader->ShowLoader(true);
  RunTo(1.0);
  parts.loader->ShowLoader(false);
  EXPECT_TRUE(parts.caption->Object().ActiveSelf());
  EXPECT_TRUE(parts.overlay->ActiveSelf());  // while it slides away
  // Closed at 1.0, the dialog slides for 0.5 s and waits 1 s more, so the overlay goes at 2.5; the
  // two checks stand just either side of that.
  RunTo(2.49);
  EXPECT_TRUE(parts.overlay->ActiveSelf());
  RunTo(2.51);
  EXPECT_FALSE(parts.overlay->ActiveSelf());
}

TEST_F(LoaderTest, ShowingTwiceDoesNotReplayTheSlideIn) {
  parts.loader->ShowLoader(true);
  RunTo(1.0);
  ASSERT_EQ(parts.panel->GetLocalPosition().y, 0.0f);
  // A replay would put the panel below the screen at once and need 0.6 s to bring it back, so a
  // height still at 0 after a few frames shows that the second call restarted nothing.
  parts.loader->ShowLoader(true);
  clock.RunFrames(5);
  EXPECT_EQ(parts.panel->GetLocalPosition().y, 0.0f);
}

}  // namespace
}  // namespace velmora::ui
