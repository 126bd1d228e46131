/*
 * Drives the alert box through simulated time and checks what is visible and what the caller is
 * told. A caller activates the object, which starts the opening, and a show operation then sets
 * texts, buttons and callback. A press answers at once; the box begins to close 0.1 s later and is
 * hidden after a shrink of 0.5 s. A timed box starts that shrink by itself and gives no answer.
 * The last test follows the same path through the process-wide game manager while the scene
 * changes.
 */
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "core/GameManager.h"
#include "engine/Button.h"
#include "engine/CanvasGroup.h"
#include "engine/Scene.h"
#include "engine/Text.h"
#include "engine/Transform.h"
#include "engine/TweenSystem.h"
#include "ui/Alert.h"
#include "ui/AlertLayout.h"
#include "ui/GameManagerLayout.h"
#include "ui/PopUpDialogBox.h"
#include "ui/UiFixture.h"

namespace velmora::ui {
namespace {

// The alert box as the first scene lays it out: hidden, with its texts, two
// captioned buttons and the pop-up animation on the same object.
class AlertTest : public testing::UiFixture {
 protected:
  // Keeps the parts that the layout hands out as plain pointers; the fixture itself deletes none
  // of them.
  AlertTest() {
    const auto layout = AlertLayout::Build(runtime.CreateObject("Alerts"));
    alertObj = layout.object;
    backdrop = layout.backdrop;
    box = layout.panel;
    alert = layout.alert;
    dialog = layout.dialog;
    okCaption = layout.okCaption;
    closeCaption = layout.closeCaption;
    // Texts of the test's own, so a test sees which ones the box wrote.
    alert->headerText->SetText("Title");
    alert->messageText->SetText("Body");
    okCaption->SetText("layout ok");
    closeCaption->SetText("layout close");
  }

  // What every caller does: activate first, then fill. One frame lets the
  // box attach its button handlers.
  void Open(const std::function<void(Alert&)>& show) {
    alertObj->SetActive(true);
    show(*alert);
    clock.RunFrames(1);
  }
  bool Visible() const { return alertObj->ActiveSelf(); }
  bool OkShown() const { return alert->okButton->Object().ActiveSelf(); }
  bool CloseShown() const { return alert->closeButton->Object().ActiveSelf(); }

  engine::ScreenObject* alertObj = nullptr;
  engine::CanvasGroup* backdrop = nullptr;
  engine::Transform* box = nullptr;
  Alert* alert = nullptr;
  PopUpDialogBox* dialog = nullptr;
  engine::Text* okCaption = nullptr;
  engine::Text* closeCaption = nullptr;
  // Answers pile up in order, so a test can tell a missing answer from a doubled one.
  std::vector<bool> answers;
  // The lambda captures this, so it must not run once the fixture is gone.
  Alert::Callback record = [this](bool answer) { answers.push_back(answer); };
};

TEST_F(AlertTest, OkAnswersAtOnceThenTheBoxStartsClosingAfterATenthAndHidesAtTheEndOfTheShrink) {
  Open([&](Alert& a) { a.ShowMessage("Whoops!", "Something went wrong", record); });
  EXPECT_EQ(alert->headerText->GetText(), "Whoops!");
  EXPECT_EQ(alert->messageText->GetText(), "Something went wrong");
  RunTo(1.0);  // fully open
  // The press has to come on a fully open box, so that the closing starts from full size and the
  // times below can be worked out from 1.0.
  ASSERT_EQ(box->GetLocalScale(), engine::Vector3::One());

  ASSERT_TRUE(alert->okButton->Click());
  EXPECT_EQ(answers, std::vector<bool>{true});  // before any frame runs
  EXPECT_EQ(click->PlayCount(), 1);

  RunTo(1.09);
  EXPECT_EQ(box->GetLocalScale(), engine::Vector3::One());
  RunTo(1.2);
  // The shrink began at 1.1 and lasts 0.5 s, so at 1.2 a linear fade has gone a fifth of the way:
  // 1 - 0.1 / 0.5 = 0.8.
  EXPECT_NEAR(backdrop->GetAlpha(), 0.8f, 1e-4);
  EXPECT_GT(box->GetLocalScale().x, 1.0f);  // ease-in-back draws back first
  RunTo(1.5);
  EXPECT_LT(box->GetLocalScale().x, 1.0f);
  // 1.59 and 1.61 bracket the moment of hiding: 1.0 for the press, 0.1 of waiting and 0.5 of
  // shrinking make 1.6.
  RunTo(1.59);
  EXPECT_TRUE(Visible());
  RunTo(1.61);
  EXPECT_FALSE(Visible());
  EXPECT_EQ(box->GetLocalScale(), engine::Vector3::Zero());
  EXPECT_EQ(backdrop->GetAlpha(), 0.0f);
  EXPECT_FALSE(alert->IsActiveAndEnabled());
  // Still a single answer: hiding the box reports nothing more.
  EXPECT_EQ(answers, std::vector<bool>{true});
}

TEST_F(AlertTest, CloseAnswersFalse) {
  Open([&](Alert& a) { a.ShowMessage("Update", "Quit now?", record); });
  ASSERT_TRUE(alert->closeButton->Click());
  EXPECT_EQ(answers, std::vector<bool>{false});
  // Covers the wait of 0.1 s and the shrink of 0.5 s with a little to spare.
  clock.Advance(0.62);
  EXPECT_FALSE(Visible());
}

TEST_F(AlertTest, OpeningFadesTheBackdropAndGrowsTheBoxPastItsSize) {
  // Values such as an interrupted animation could leave behind. Activation has to set both to zero
  // at once, before any frame runs, or the box would flash up at its old size.
  box->SetLocalScale({0.3f, 0.3f, 0.3f});
  backdrop->SetAlpha(0.7f);
  alertObj->SetActive(true);
  EXPECT_EQ(box->GetLocalScale(), engine::Vector3::Zero());
  EXPECT_EQ(backdrop->GetAlpha(), 0.0f);
  // Halfway through the opening of 0.5 s, so the fade stands at 0.25 / 0.5 = 0.5.
  RunTo(0.25);
  EXPECT_NEAR(backdrop->GetAlpha(), 0.5f, 1e-4);  // linear
  float largest = 0.0f;
  // Goes frame by frame because the overshoot lies between the two ends and shows just in the
  // largest value seen. The small margin keeps a rounding error in the summed time from adding a
  // frame.
  while (runtime.Time() < 0.5 - 1e-9) {
    clock.RunFrames(1);
    largest = std::max(largest, box->GetLocalScale().x);
  }
  EXPECT_GT(largest, 1.05f);  // ease-out-back
  EXPECT_EQ(box->GetLocalScale(), engine::Vector3::One());
  EXPECT_EQ(backdrop->GetAlpha(), 1.0f);
}

// Runs the show operations through one table: both buttons, OK alone and Close alone, first
// without a time and then with 3 s. The untimed rows have to be still visible at the moment the
// timed ones are gone.
TEST_F(AlertTest, EachShowOperationSetsTheButtonsAndTimedOnesCloseWithoutAnAnswer) {
  struct Case {
    const char* name;
    std::function<void(Alert&, Alert::Callback)> show;
    bool ok;
    bool close;
    bool timed;
  };
  const Case cases[] = {
      {"ShowMessage", [](Alert& a, Alert::Callback c) { a.ShowMessage("H", "M", c); }, true, true,
       false},
      {"ShowMessage_WithOk", [](Alert& a, Alert::Callback c) { a.ShowMessageWithOk("H", "M", c); },
       true, false, false},
      {"ShowMessage_WithClose",
       [](Alert& a, Alert::Callback c) { a.ShowMessageWithClose("H", "M", c); }, false, true,
       false},
      {"timed ShowMessage", [](Alert& a, Alert::Callback c) { a.ShowMessage("H", "M", 3.0f, c); },
       true, true, true},
      {"timed ShowMessage_WithOk",
       [](Alert& a, Alert::Callback c) { a.ShowMessageWithOk("H", "M", 3.0f, c); }, true, false,
       true},
      {"timed ShowMessage_WithClose",
       [](Alert& a, Alert::Callback c) { a.ShowMessageWithClose("H", "M", 3.0f, c); }, false, true,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    answers.clear();
    // The clock runs on from row to row, so each row measures from its own start.
    const double start = runtime.Time();
    Open([&](Alert& a) { c.show(a, record); });
    EXPECT_EQ(OkShown(), c.ok);
    EXPECT_EQ(CloseShown(), c.close);
    // A hidden button cannot be pressed, so it can never give its answer.
    if (!c.ok) {
      EXPECT_FALSE(alert->okButton->Click());
    }
    if (!c.close) {
      EXPECT_FALSE(alert->closeButton->Click());
    }
    EXPECT_TRUE(answers.empty());

    // The box still stands just before its 3 s are over and then shrinks for 0.5 s, which leaves a
    // hundredth to spare at 3.51. The tenth of a second that follows a press does not apply here,
    // or the box would stay until 3.6.
    RunTo(start + 2.99);
    EXPECT_TRUE(Visible());
    RunTo(start + 3.0 + 0.51);
    EXPECT_EQ(Visible(), !c.timed);
    EXPECT_TRUE(answers.empty());
    alertObj->SetActive(false);  // ready for the next case
  }
}

TEST_F(AlertTest, PressBeforeATimedCloseAnswersOnceAndTheBoxClosesOnce) {
  Open([&](Alert& a) { a.ShowMessageWithOk("Done", "Saved", 3.0f, record); });
  RunTo(1.0);
  alert->okButton->Click();
  // The close that follows the press began at 1.1, so its effect on the schedule can be seen now.
  RunTo(1.11);
  // The press's close took the timed one with it.
  EXPECT_FALSE(alert->IsScheduled("CloseBox"));
  RunTo(1.61);
  EXPECT_FALSE(Visible());
  // Goes past 3.0, the time at which the box would have closed by itself.
  RunTo(4.0);
  EXPECT_EQ(engine::TweenSystem::Of(runtime).ActiveCount(), 0u);  // no second closing
  EXPECT_EQ(answers, std::vector<bool>{true});
}

TEST_F(AlertTest, MessageShownFromInsideTheCallbackIsClosedByThePressAndNeverAnswers) {
  // The press closes whatever the box shows once the callback has returned, even a message put
  // there by the callback. That second message goes with the box at 1.6, and its own callback
  // stays silent because no button was pressed for it.
  std::vector<bool> retryAnswers;
  Open([&](Alert& a) {
    a.ShowMessage("Whoops!", "No connection", [&, note = std::string("first")](bool answer) {
      // The retry fails at once and shows its message from inside the callback;
      // this callback's own captures must survive being replaced.
      alert->ShowMessageWithOk("Whoops!", "Still no connection",
                               [&](bool again) { retryAnswers.push_back(again); });
      // Reading note after the inner show operation is the real check: if storing the new callback
      // destroyed the one still running, the string would be gone by now.
      answers.push_back(answer && note == "first");
    });
  });
  RunTo(1.0);
  alert->okButton->Click();
  EXPECT_EQ(answers, std::vector<bool>{true});
  EXPECT_EQ(alert->messageText->GetText(), "Still no connection");
  // The second message has OK alone, and the buttons follow it at once although the press is still
  // closing the box.
  EXPECT_FALSE(CloseShown());

  RunTo(1.59);
  EXPECT_TRUE(Visible());
  RunTo(1.61);
  EXPECT_FALSE(Visible());
  EXPECT_TRUE(retryAnswers.empty());
}

TEST_F(AlertTest, MessageShownWhileClosingIsHiddenWhenTheAnimationEnds) {
  Open([&](Alert& a) { a.ShowMessage("First", "one", record); });
  RunTo(1.0);
  alert->closeButton->Click();
  // The shrink started at 1.1, so by 1.3 the backdrop has faded to 1 - 0.2 / 0.5 = 0.6, the value
  // expected below.
  RunTo(1.3);  // shrinking
  alert->ShowMessage("Second", "two", record);
  EXPECT_EQ(alert->headerText->GetText(), "Second");
  // No replay of the opening, which would start again from nothing.
  EXPECT_NEAR(backdrop->GetAlpha(), 0.6f, 1e-4);
  EXPECT_NE(box->GetLocalScale(), engine::Vector3::Zero());
  // The closing keeps its schedule and takes the second message with it.
  RunTo(1.61);
  EXPECT_FALSE(Visible());
  EXPECT_EQ(answers, std::vector<bool>{false});
}

TEST_F(AlertTest, CaptionsStayUntilTheBoxIsShownAgain) {
  Open([&](Alert& a) { a.ShowMessage("Update", "A new version is ready", record); });
  // Opening has replaced the captions that the fixture wrote with the defaults.
  EXPECT_EQ(okCaption->GetText(), "OK");
  EXPECT_EQ(closeCaption->GetText(), "Close");
  // Custom captions go in after the opening, which would otherwise put OK and Close back.
  alert->SetButtonText("Update", "Quit");
  RunTo(1.0);
  // Changes the texts but neither the captions nor the scale, since the box was not hidden in
  // between.
  alert->ShowMessage("Update", "Still waiting", record);  // on a visible box
  EXPECT_EQ(okCaption->GetText(), "Update");
  EXPECT_EQ(closeCaption->GetText(), "Quit");
  EXPECT_EQ(box->GetLocalScale(), engine::Vector3::One());

  alert->okButton->Click();
  RunTo(2.0);
  ASSERT_FALSE(Visible());
  EXPECT_EQ(okCaption->GetText(), "Update");  // hiding alone changes nothing
  Open([&](Alert& a) { a.ShowMessage("Whoops!", "Again", record); });
  EXPECT_EQ(okCaption->GetText(), "OK");
  EXPECT_EQ(closeCaption->GetText(), "Close");
}

TEST_F(AlertTest, ActivationCancelsACloseLeftPendingWhileTheBoxWasHidden) {
  Open([&](Alert& a) { a.ShowMessage("Busy", "Please wait", 3.0f, record); });
  RunTo(1.0);
  alertObj->SetActive(false);  // hidden by someone else before its timer ran
  RunTo(2.0);
  Open([&](Alert& a) { a.ShowMessage("Busy", "Still waiting", record); });
  // The old timer was due at 3.0 and its shrink would have ended at 3.5. The new message has no
  // time of its own, so it must still stand well after that.
  RunTo(5.0);
  EXPECT_TRUE(Visible());
}

TEST_F(AlertTest, PressWithAnEmptyCallbackJustCloses) {
  // The braces make a callback with nothing to call; the press has to notice that and still go on
  // to the closing.
  Open([&](Alert& a) { a.ShowMessageWithOk("Note", "Nothing to answer", {}); });
  EXPECT_TRUE(alert->okButton->Click());
  clock.Advance(0.62);
  EXPECT_FALSE(Visible());
}

TEST_F(AlertTest, ShowReplacesAnEarlierCallbackEvenWithAnEmptyOne) {
  Open([&](Alert& a) { a.ShowMessage("One", "first", record); });
  // A null callback has to clear the stored one. If it left the first in place, the press would
  // answer for a message that is no longer shown.
  alert->ShowMessage("Two", "second", nullptr);
  alert->okButton->Click();
  EXPECT_TRUE(answers.empty());
}

TEST_F(AlertTest, MissingSoundNeverKeepsTheBoxOpen) {
  // Takes away the sound manager before the box is used. The frame lets the destruction take
  // effect, after which Instance tests as false and the press has to do without its click sound.
  soundManager->Object().Destroy();
  clock.RunFrames(1);
  ASSERT_FALSE(SoundManager::Instance);
  Open([&](Alert& a) { a.ShowMessage("Whoops!", "No sound here", record); });
  alert->okButton->Click();
  clock.Advance(0.62);
  EXPECT_EQ(answers, std::vector<bool>{true});
  EXPECT_FALSE(Visible());
}

}  // namespace
}  // namespace velmora::ui

namespace velmora::ui {
namespace {

// The way the shell's screens reach the box: through the process-wide state,
// whose object (with the alert under it) outlives the first scene.
TEST(AlertThroughGameManagerTest, BoxShownInTheFirstSceneClosesAfterTheSceneIsReplaced) {
  // Declared before the runtime that uses its path, so it is destroyed after it.
  velmora::testing::TempDir data;
  engine::Runtime runtime{data.Path()};
  engine::VirtualClock clock{runtime};
  Alert* alert = nullptr;
  // The alert is picked up while the first scene is built and pressed after that scene has been
  // replaced, which works because the manager's object lives on.
  runtime.RegisterScene("Splash", [&](engine::Scene& scene) {
    alert = GameManagerLayout::Build(scene.CreateObject("GameManager")).alert.alert;
  });
  runtime.RegisterScene("MainDashBoard", [](engine::Scene& scene) { scene.CreateObject("Web"); });
  runtime.LoadScene("Splash");
  clock.RunFrames(1);

  std::vector<bool> answers;
  core::GameManager::Instance->alertObject->SetActive(true);
  core::GameManager::Instance->alertObject->GetComponent<Alert>()->ShowMessageWithOk(
      "Whoops!", "Could not reach the server", [&](bool answer) { answers.push_back(answer); });
  runtime.LoadScene("MainDashBoard");  // while the box is opening
  // Longer than the opening of 0.5 s, so the box is pressed in the new scene when it should be
  // fully open.
  clock.Advance(1.0);
  ASSERT_TRUE(core::GameManager::Instance->alertObject->ActiveSelf());

  ASSERT_TRUE(alert->okButton->Click());
  // The wait of 0.1 s and the shrink of 0.5 s both run after the scene change, so the alert's
  // timer and animation must not depend on the scene they were created in.
  clock.Advance(0.7);
  EXPECT_FALSE(core::GameManager::Instance->alertObject->ActiveSelf());
  EXPECT_EQ(answers, std::vector<bool>{true});
}

}  // namespace
}  // namespace velmora::ui
