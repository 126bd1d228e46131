/*
 * Plays a dialog's slide-in and close on the fixture's clock and checks panel height and backdrop
 * alpha at chosen moments. Activating the overlay starts the show: the fade runs from 0 to 0.5 s,
 * while the slide waits 0.1 s and lands at 0.6 s. Close runs fade and slide together for 0.5 s and
 * deactivates the overlay a second later. RunTo takes absolute clock times, so each test adds
 * these durations to the moment it triggered them.
 */
#include <cmath>

#include "engine/CanvasGroup.h"
#include "engine/Transform.h"
#include "ui/DialogBox.h"
#include "ui/UiFixture.h"

namespace velmora::ui {
namespace {

class DialogBoxTest : public testing::UiFixture {
 protected:
  DialogBoxTest() {
    runtime.Settings().SetScreenSize(600, 800);
    auto& object = runtime.CreateObject("Overlay");
    // Inactive before the dialog is added, so a test's own SetActive(true) is the first showing.
    object.SetActive(false);
    overlay = &object;
    backdrop = &object.AddComponent<engine::CanvasGroup>();
    panel = &object.CreateChild("Panel").AddComponent<engine::Transform>();
    dialog = &object.AddComponent<DialogBox>();
    dialog->background = backdrop;
    dialog->box = panel;
  }

  float Y() const { return panel->GetLocalPosition().y; }

  engine::ScreenObject* overlay = nullptr;
  engine::CanvasGroup* backdrop = nullptr;
  engine::Transform* panel = nullptr;
  DialogBox* dialog = nullptr;
};

TEST_F(DialogBoxTest, ShowingSlidesThePanelUpFromBelowTheScreenAfterATenth) {
  panel->SetLocalPosition({12.0f, 50.0f, 0.0f});
  overlay->SetActive(true);
  EXPECT_EQ(panel->GetLocalPosition(), (engine::Vector3{0.0f, -800.0f, 0.0f}));
  EXPECT_EQ(backdrop->GetAlpha(), 0.0f);

  RunTo(0.1);
  EXPECT_EQ(Y(), -800.0f);  // still waiting
  // Ease-out-expo at a fifth of the way: 1 - 2^-2, so a quarter of H is left.
  RunTo(0.2);
  EXPECT_NEAR(Y(), -200.0f, 1e-2);
  // The fade is linear and has no delay: 0.2 s of 0.5 s gives 0.4.
  EXPECT_NEAR(backdrop->GetAlpha(), 0.4f, 1e-4);
  RunTo(0.5);
  EXPECT_EQ(backdrop->GetAlpha(), 1.0f);
  RunTo(0.6);
  EXPECT_EQ(Y(), 0.0f);
}

TEST_F(DialogBoxTest, ScreenHeightIsReadAtEachShowing) {
  overlay->SetActive(true);
  RunTo(1.0);
  overlay->SetActive(false);
  runtime.Settings().SetScreenSize(800, 600);
  overlay->SetActive(true);
  EXPECT_EQ(Y(), -600.0f);
}

TEST_F(DialogBoxTest, ClosingFadesSlidesOffAndHidesOneSecondAfterTheSlide) {
  overlay->SetActive(true);
  RunTo(1.0);
  dialog->Close();
  RunTo(1.25);
  EXPECT_NEAR(backdrop->GetAlpha(), 0.5f, 1e-4);
  EXPECT_LT(Y(), 0.0f);
  RunTo(1.5);
  EXPECT_EQ(backdrop->GetAlpha(), 0.0f);
  EXPECT_EQ(Y(), -800.0f);  // off the screen
  EXPECT_TRUE(dialog->IsScheduled("HideObject"));
  RunTo(2.49);
  EXPECT_TRUE(overlay->ActiveSelf());
  RunTo(2.5);
  EXPECT_FALSE(overlay->ActiveSelf());
}

TEST_F(DialogBoxTest, ClosingDuringTheSlideInIsNotPulledBackUp) {
  overlay->SetActive(true);
  RunTo(0.05);  // before the slide-in has begun
  dialog->Close();
  // The frames must outlast the 1.5 s from Close to hidden, and they cross 0.1 s, when the pending
  // slide-in would have started lifting the panel.
  for (int frame = 0; frame < 150; ++frame) {
    const float before = Y();
    clock.RunFrames(1);
    ASSERT_LE(Y(), before) << "moved up at " << runtime.Time();
  }
  EXPECT_EQ(Y(), -800.0f);
  EXPECT_FALSE(overlay->ActiveSelf());
}

TEST_F(DialogBoxTest, ShowingAgainAfterTheCloseReplaysTheSlideIn) {
  overlay->SetActive(true);
  RunTo(1.0);
  dialog->Close();
  RunTo(3.0);
  ASSERT_FALSE(overlay->ActiveSelf());
  overlay->SetActive(true);
  EXPECT_EQ(backdrop->GetAlpha(), 0.0f);
  // Shown at 3.0, so the slide ends at 3.0 + 0.1 + 0.5.
  RunTo(3.6);
  EXPECT_EQ(Y(), 0.0f);
  EXPECT_EQ(backdrop->GetAlpha(), 1.0f);
}

}  // namespace
}  // namespace velmora::ui
