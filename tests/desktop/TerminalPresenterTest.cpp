/*
 * Drives a TerminalPresenter frame by frame, typing commands into a pipe and comparing the exact
 * text it writes. Alerts, watched panels and progress bars are changed through their ordinary UI
 * components; the presenter notices the changes when frames run. Typed lines go the other way and
 * press buttons or reach the runtime. Output has two modes, plain lines and a redrawn terminal
 * line, chosen by the flag given to SetOutput. The last tests read the structured snapshot of what
 * is shown and the time at which the console next needs a frame.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include "core/GameManager.h"
#include "desktop/ShellScenes.h"
#include "desktop/TerminalPresenter.h"
#include "device/RecordingDevice.h"
#include "engine/Runtime.h"
#include "engine/VirtualClock.h"
#include "support/TempDir.h"
#include "ui/Alert.h"

namespace velmora::desktop {
namespace {

namespace engine = velmora::engine;

// GameManager with the alert box as the shell lays them out, a presenter writing into a
// string, and a pipe standing in for standard input.
class TerminalPresenterTest : public ::testing::Test {
 protected:
  // The device is declared before previousDevice_ and before the runtime, so it exists when it is
  // installed here and outlives the scenes that may call it.
  TerminalPresenterTest() : previousDevice_(velmora::device::DeviceServices::SetCurrent(&device)) {
    auto& console = runtime.CreateObject("Console");
    // The console is created before Splash is loaded, so it has to be marked to survive that scene
    // change.
    console.MarkSurvivesSceneChanges();
    presenter = &console.AddComponent<TerminalPresenter>();
    // The flag false means the output is no terminal: progress comes as separate lines, without
    // carriage returns.
    presenter->SetOutput([this](std::string_view text) { out += text; }, false);
    EXPECT_EQ(pipe(input_), 0);
    // The presenter reads from the read end of the pipe; the tests keep the write end for Type().
    presenter->SetInput(input_[0]);
    // GameManager and its alert box only: no version check to interfere.
    runtime.RegisterScene("Splash", [](engine::Scene& scene) {
      ShellScenes::BuildGameManager(scene, core::ShellSettings::FromBuild());
    });
    runtime.LoadScene("Splash");
    clock.RunFrames(2);
  }
  ~TerminalPresenterTest() override {
    close(input_[0]);
    // A test that has ended the input sets this to -1, so the descriptor is not closed twice.
    if (input_[1] >= 0) close(input_[1]);
    velmora::device::DeviceServices::SetCurrent(previousDevice_);
  }

  void Type(const std::string& text) {
    // The text must go in with one complete write. A line counts once its newline has arrived, so
    // callers add it themselves unless they are testing partial input.
    ASSERT_EQ(write(input_[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }
  ui::Alert& TheAlert() {
    return *core::GameManager::Instance->alertObject->GetComponent<ui::Alert>();
  }
  // The alert object starts hidden, so it is activated before the callback fills it in. The frame
  // at the end lets the presenter see and write it.
  void ShowAlert(const std::function<void(ui::Alert&)>& show) {
    core::GameManager::Instance->alertObject->SetActive(true);
    show(TheAlert());
    clock.RunFrames(1);
  }

  velmora::device::RecordingDevice device;
  velmora::testing::TempDir data;
  engine::Runtime runtime{data.Path()};
  engine::VirtualClock clock{runtime};
  TerminalPresenter* presenter = nullptr;
  std::string out;
  int input_[2] = {-1, -1};

 private:
  velmora::device::DeviceServices* previousDevice_;
};

TEST_F(TerminalPresenterTest, AnAlertIsWrittenOnceWithItsButtonsAndOkOnInputPressesIt) {
  std::vector<bool> answers;
  ShowAlert([&](ui::Alert& alert) {
    alert.ShowMessage("Whoops!", "Something went wrong", [&](bool ok) { answers.push_back(ok); });
  });
  // Three further frames with the alert unchanged must add nothing to the output.
  clock.RunFrames(3);
  EXPECT_EQ(out, "== Whoops! ==\nSomething went wrong\n[OK: type ok]  [Close: type close]\n");

  // Spaces around the word and its letter case do not matter.
  Type("  OK \n");
  clock.RunFrames(1);
  EXPECT_EQ(answers, std::vector<bool>{true});
  // The answer arrives in the frame that reads the line, while the box itself is given time to
  // close.
  clock.Advance(1.0);
  EXPECT_FALSE(core::GameManager::Instance->alertObject->ActiveSelf());

  out.clear();
  ShowAlert([&](ui::Alert& alert) {
    alert.ShowMessageWithClose("Alert", "Closing only", [&](bool ok) { answers.push_back(ok); });
  });
  EXPECT_EQ(out, "== Alert ==\nClosing only\n[Close: type close]\n");
  out.clear();
  // The short form o means ok. This alert has only a close button, so the command is answered with
  // a message and no callback is called.
  Type("o\n");
  clock.RunFrames(1);
  EXPECT_EQ(out, "No alert with a OK button is showing\n");
  Type("c\n");
  clock.RunFrames(1);
  // The short form c presses Close, which answers false; the refused o before it added nothing to
  // the list.
  EXPECT_EQ(answers, (std::vector<bool>{true, false}));
}

TEST_F(TerminalPresenterTest, AnAlertMessageKeepsItsLinesButSendsNoControlSequences) {
  ShowAlert([&](ui::Alert& alert) {
    // The message carries escape, bell and carriage return characters that a terminal would act
    // on. They must come out as the visible texts \\e, \\x07 and \\r, while the newline stays a
    // real line break.
    alert.ShowMessageWithOk("Whoops!", "bad version \"\x1b[2J\x1b]0;T\a\"\r\nsecond line",
                            [](bool) {});
  });
  EXPECT_EQ(out,
            "== Whoops! ==\nbad version \"\\e[2J\\e]0;T\\x07\"\\r\nsecond line\n[OK: type ok]\n");
}

TEST_F(TerminalPresenterTest, InputWithoutATerminalStillWorksAcrossPartialWritesAndEndOfInput) {
  std::vector<bool> answers;
  ShowAlert([&](ui::Alert& alert) {
    alert.ShowMessageWithOk("T", "M", [&](bool ok) { answers.push_back(ok); });
  });
  Type("o");
  clock.RunFrames(1);
  EXPECT_TRUE(answers.empty());  // half a line presses nothing
  Type("k");
  // Closing the write end gives the reader an end of file straight after the unfinished line ok.
  close(input_[1]);
  input_[1] = -1;
  clock.RunFrames(1);
  // The last line counts even without its newline once the input has ended.
  EXPECT_EQ(answers, std::vector<bool>{true});
  clock.RunFrames(5);
}

TEST_F(TerminalPresenterTest, PanelsShowTheirMessageAndVisibleButtonsAndTakeTheirCommands) {
  auto& panel = runtime.CreateObject("Panel");
  auto& message = panel.AddComponent<engine::Text>("A new version is available");
  auto& update = panel.CreateChild("Update").AddComponent<engine::Button>();
  // The child text gives this button its caption, Update. The install button has no text, so its
  // command name is shown in place of a caption.
  update.Object().CreateChild("Caption").AddComponent<engine::Text>("Update");
  auto& install = panel.CreateChild("Install").AddComponent<engine::Button>();
  install.Object().SetActive(false);
  int updates = 0;
  int installs = 0;
  update.AddListener([&] { ++updates; });
  install.AddListener([&] { ++installs; });
  // Each pair links a typed command to the button it presses; the list holds the hidden button
  // too, since it may be shown later.
  presenter->WatchPanel("Update", &panel, &message, {{"update", &update}, {"install", &install}});
  clock.RunFrames(2);
  EXPECT_EQ(out, "== Update ==\nA new version is available\n[Update: type update]\n");

  out.clear();
  // Two lines in one write are both handled in the next frame. The first names a hidden button and
  // is refused without stopping the second.
  Type("install\nupdate\n");
  clock.RunFrames(1);
  EXPECT_EQ(updates, 1);
  EXPECT_EQ(installs, 0);
  EXPECT_EQ(out, "The install button cannot be pressed now\n");

  out.clear();
  // Showing a button changes what the panel offers, so the whole panel is written again although
  // its message is the same.
  install.Object().SetActive(true);
  clock.RunFrames(1);
  EXPECT_EQ(out,
            "== Update ==\nA new version is available\n[Update: type update]  [install: type "
            "install]\n");
  Type("install\nfrobnicate\n");
  clock.RunFrames(1);
  EXPECT_EQ(installs, 1);
  EXPECT_NE(out.find("Unknown or unavailable command \"frobnicate\""), std::string::npos);
}

TEST_F(TerminalPresenterTest, ProgressIsALinePerTenPercentWithoutATerminal) {
  auto& shown = runtime.CreateObject("Download");
  auto& slider = shown.AddComponent<engine::Slider>();
  slider.SetMaxValue(100.0f);
  presenter->WatchProgress("Downloading", &shown, &slider);
  // A line is written when the value reaches a new step of ten. 0 gives 0%, 4 and 9.9 stay in that
  // step, 10 gives 10%, 35 jumps to 30% without a line for 20%, 36 adds nothing, and the repeated
  // 100 is written once.
  for (float value : {0.0f, 4.0f, 9.9f, 10.0f, 35.0f, 36.0f, 100.0f, 100.0f}) {
    slider.SetValue(value);
    clock.RunFrames(1);
  }
  EXPECT_EQ(out, "Downloading: 0%\nDownloading: 10%\nDownloading: 30%\nDownloading: 100%\n");
}

TEST_F(TerminalPresenterTest, ALineComesAfterTheProgressReachedBeforeIt) {
  auto& shown = runtime.CreateObject("Download");
  auto& slider = shown.AddComponent<engine::Slider>();
  slider.SetMaxValue(100.0f);
  presenter->WatchProgress("Application package", &shown, &slider);
  slider.SetValue(0.0f);
  clock.RunFrames(1);
  // The download ends and its installer speaks within one frame.
  slider.SetValue(100.0f);
  // No frame has run since the slider moved to 100, so Line itself must write the pending progress
  // first. Otherwise the text would appear ahead of the 100% that came before it.
  presenter->Line("Install: ready");
  clock.RunFrames(1);
  EXPECT_EQ(out, "Application package: 0%\nApplication package: 100%\nInstall: ready\n");
}

TEST_F(TerminalPresenterTest, OnATerminalProgressIsOneLineRedrawnAndEndedBeforeOtherLines) {
  // Replaces the output of the constructor with the same string, now treated as a terminal.
  presenter->SetOutput([this](std::string_view text) { out += text; }, true);
  auto& shown = runtime.CreateObject("Download");
  auto& slider = shown.AddComponent<engine::Slider>();
  slider.SetMaxValue(1.0f);
  presenter->WatchProgress("Bundle", &shown, &slider);
  slider.SetValue(0.5f);
  clock.RunFrames(1);
  // A second frame with the same value must not draw the bar again.
  clock.RunFrames(1);
  // The bar is an unfinished line at this point, so a newline has to end it before the text is
  // written.
  presenter->Line("Toast: hello");
  slider.SetValue(1.0f);
  clock.RunFrames(1);
  // Hiding the watched object ends the bar's line, which accounts for the final newline below.
  shown.SetActive(false);
  clock.RunFrames(1);
  // The bar is 30 cells wide: 0.5 of a maximum of 1.0 fills 15 of them, and 1.0 fills all 30.
  EXPECT_EQ(out,
            "\rBundle [###############...............] 50%\nToast: hello\n"
            "\rBundle [##############################] 100%\n");
}

TEST_F(TerminalPresenterTest, EveryWholePercentageOfTheBarIsShownAsItself) {
  presenter->SetOutput([this](std::string_view text) { out += text; }, true);
  auto& shown = runtime.CreateObject("Download");
  auto& slider = shown.AddComponent<engine::Slider>();
  slider.SetMaxValue(100.0f);  // as the splash and the update panel set it
  presenter->WatchProgress("Bundle", &shown, &slider);
  // Scaling a float to a percentage can land just below a whole number, and cutting off the
  // fraction would then show one percent too little. Trying each value from 0 to 100 catches that.
  for (int percent = 0; percent <= 100; ++percent) {
    out.clear();
    slider.SetValue(static_cast<float>(percent));
    clock.RunFrames(1);
    // The bracket is part of the comparison, so 5% cannot pass for the end of 15%.
    const std::string end = "] " + std::to_string(percent) + "%";
    EXPECT_TRUE(out.ends_with(end)) << percent << ": " << out;
  }
}

// Notes the frames in which the back key reads as down.
class BackKeyWatcher : public engine::Component {
 public:
  int framesDown = 0;

 protected:
  void OnFrame() override {
    // The key is read in each frame, so a press that stayed down for longer would be counted more
    // than once.
    if (GetRuntime().BackKeyDown()) ++framesDown;
  }
};

TEST_F(TerminalPresenterTest, WhatIsShownNowHoldsTheAlertPanelsProgressAndRecentLines) {
  // The alert box exists already but is hidden, so nothing of it may appear in the snapshot.
  EXPECT_EQ(presenter->ShownNow(), nlohmann::json::parse(R"({"screens": [], "lines": []})"));

  auto& panel = runtime.CreateObject("Panel");
  auto& message = panel.AddComponent<engine::Text>("A new version is available");
  auto& update = panel.CreateChild("Update").AddComponent<engine::Button>();
  auto& install = panel.CreateChild("Install").AddComponent<engine::Button>();
  install.Object().SetActive(false);
  presenter->WatchPanel("Update", &panel, &message, {{"update", &update}, {"install", &install}});
  auto& download = runtime.CreateObject("Download");
  auto& slider = download.AddComponent<engine::Slider>();
  slider.SetMaxValue(200.0f);
  // 85 of 200 is 42.5 percent, which the snapshot gives as 42.
  slider.SetValue(85.0f);
  presenter->WatchProgress("Web bundle", &download, &slider);
  ShowAlert([](ui::Alert& alert) { alert.ShowMessage("Whoops!", "No network"); });
  presenter->Line("Install: ready");

  // The alert comes first although it was shown last, followed by the panel and the progress. A
  // percent of -1 marks a screen without progress, and the hidden install button is left out.
  const auto expected = nlohmann::json::parse(R"({"screens": [
      {"title": "Whoops!", "message": "No network", "percent": -1,
       "buttons": [{"caption": "OK", "command": "ok"}, {"caption": "Close", "command": "close"}]},
      {"title": "Update", "message": "A new version is available", "percent": -1,
       "buttons": [{"caption": "update", "command": "update"}]},
      {"title": "Web bundle", "message": "", "percent": 42, "buttons": []}],
    "lines": ["Install: ready"]})");
  EXPECT_EQ(presenter->ShownNow(), expected);

  // Hidden screens and old lines are gone.
  core::GameManager::Instance->alertObject->SetActive(false);
  panel.SetActive(false);
  download.SetActive(false);
  // Half a second beyond the lifetime of a line, so the line shown above has expired.
  clock.Advance(TerminalPresenter::kLineSeconds + 0.5);
  EXPECT_EQ(presenter->ShownNow(), nlohmann::json::parse(R"({"screens": [], "lines": []})"));
}

// The loop may rest while the console has nothing to do: it has work in the
// frame after one that took input, and when a line shown in the window is
// due to go.
TEST_F(TerminalPresenterTest, TheConsoleHasWorkAfterInputAndWhenAShownLineIsDueToGo) {
  clock.RunFrames(1);
  EXPECT_EQ(presenter->NextFrameWork(), engine::kNoWorkDue);
  Type("back\n");
  clock.RunFrames(1);
  EXPECT_EQ(presenter->NextFrameWork(), engine::kWorkNextFrame);
  clock.RunFrames(1);
  EXPECT_EQ(presenter->NextFrameWork(), engine::kNoWorkDue);

  // Virtual time stands still between frames, so this is also the moment the line on the next
  // statement is stamped with.
  const double shownAt = runtime.UnscaledTime();
  presenter->Line("Install: ready");
  clock.Advance(1.0);
  presenter->Line("Toast: hello");
  // The work due is the expiry of the oldest line; the one added a second later does not push it
  // back.
  EXPECT_DOUBLE_EQ(presenter->NextFrameWork(), shownAt + TerminalPresenter::kLineSeconds);
  // Together with the second advanced before, this is half a second past the first line's end and
  // half a second short of the second line's, so the second one now sets the time.
  clock.Advance(TerminalPresenter::kLineSeconds - 0.5);
  EXPECT_DOUBLE_EQ(presenter->NextFrameWork(), shownAt + 1.0 + TerminalPresenter::kLineSeconds);
  clock.Advance(1.0);
  EXPECT_EQ(presenter->NextFrameWork(), engine::kNoWorkDue);
}

TEST_F(TerminalPresenterTest, BackAndQuitReachTheRuntime) {
  auto& watcher = runtime.CreateObject("Watcher").AddComponent<BackKeyWatcher>();
  clock.RunFrames(1);
  Type("back\n");
  clock.RunFrames(3);
  // Three frames ran after the command but the key read as down in one of them, so a typed back is
  // a single press and not a held key.
  EXPECT_EQ(watcher.framesDown, 1);
  Type("quit\n");
  clock.RunFrames(1);
  EXPECT_TRUE(runtime.QuitRequested());
}

}  // namespace
}  // namespace velmora::desktop
