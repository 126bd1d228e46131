/*
 * Checks a dialog that opens by fading its backdrop in and growing its panel from zero scale, and
 * closes by reversing both. Fade and scale start together but have separate durations, passed in
 * that order. On close the end of the scale hides the object and then runs the caller's action, so
 * destroying the component before that point cancels both.
 */
#include "engine/CanvasGroup.h"
#include "engine/Transform.h"
#include "ui/PopUpDialogBox.h"
#include "ui/UiFixture.h"

namespace velmora::ui {
namespace {

class PopUpDialogBoxTest : public testing::UiFixture {
 protected:
  PopUpDialogBoxTest() {
    auto& object = runtime.CreateObject("Dialog");
    dialogObj = &object;
    backdrop = &object.AddComponent<engine::CanvasGroup>();
    panel = &object.CreateChild("Panel").AddComponent<engine::Transform>();
    dialog = &object.AddComponent<PopUpDialogBox>();
    dialog->background = backdrop;
    dialog->box = panel;
  }

  engine::ScreenObject* dialogObj = nullptr;
  engine::CanvasGroup* backdrop = nullptr;
  engine::Transform* panel = nullptr;
  PopUpDialogBox* dialog = nullptr;
};

TEST_F(PopUpDialogBoxTest, OpenWithDurationsCentresThePanelAndUsesEachDuration) {
  // An off-centre start makes the reset to zero by Open visible.
  panel->SetLocalPosition({30.0f, -40.0f, 0.0f});
  dialog->Open(0.2f, 1.0f);
  EXPECT_EQ(panel->GetLocalPosition(), engine::Vector3::Zero());
  EXPECT_EQ(panel->GetLocalScale(), engine::Vector3::Zero());
  RunTo(0.2);
  EXPECT_EQ(backdrop->GetAlpha(), 1.0f);
  // The fade is done at 0.2 while the scale is still under way, which shows the two durations are
  // not swapped or shared.
  EXPECT_NE(panel->GetLocalScale(), engine::Vector3::One());
  RunTo(1.0);
  EXPECT_EQ(panel->GetLocalScale(), engine::Vector3::One());
}

TEST_F(PopUpDialogBoxTest, OpenWithoutDurationsLeavesThePositionAlone) {
  panel->SetLocalPosition({30.0f, -40.0f, 0.0f});
  dialog->Open();
  RunTo(0.5);
  EXPECT_EQ(panel->GetLocalPosition(), (engine::Vector3{30.0f, -40.0f, 0.0f}));
  EXPECT_EQ(panel->GetLocalScale(), engine::Vector3::One());
}

TEST_F(PopUpDialogBoxTest, CloseHidesTheObjectAtTheEndOfTheShrinkThenCallsTheAction) {
  dialog->Open();
  RunTo(0.5);
  bool hiddenWhenCalled = false;
  int calls = 0;
  // Closed at 0.5: the fade ends at 0.75 and the shrink at 1.0.
  dialog->Close(0.25f, 0.5f, [&] {
    ++calls;
    // Read inside the action, because a check after RunTo could not tell which came first.
    hiddenWhenCalled = !dialogObj->ActiveSelf();
  });
  RunTo(0.75);
  EXPECT_EQ(backdrop->GetAlpha(), 0.0f);
  EXPECT_TRUE(dialogObj->ActiveSelf());
  RunTo(1.0);
  EXPECT_FALSE(dialogObj->ActiveSelf());
  EXPECT_EQ(panel->GetLocalScale(), engine::Vector3::Zero());
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(hiddenWhenCalled);
}

TEST_F(PopUpDialogBoxTest, DestroyedDialogNeverRunsItsCompletion) {
  bool called = false;
  dialog->Close(0.5f, 0.5f, [&] { called = true; });
  RunTo(0.2);
  // Only the component is destroyed, 0.3 s before the shrink would end, so the object stays and
  // remains active.
  dialog->Destroy();
  RunTo(1.0);
  EXPECT_FALSE(called);
  EXPECT_TRUE(dialogObj->ActiveSelf());
}

}  // namespace
}  // namespace velmora::ui
