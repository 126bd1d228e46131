// The native screens in the window of the real browser (headless), pressed by a click.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/GameManager.h"
#include "desktop/ShellScenes.h"
#include "desktop/TerminalPresenter.h"
#include "desktop/WindowPresenter.h"
#include "device/RecordingDevice.h"
#include "engine/Button.h"
#include "engine/Runtime.h"
#include "engine/Slider.h"
#include "engine/Text.h"
#include "engine/VirtualClock.h"
#include "support/FrameLoop.h"
#include "support/TempDir.h"
#include "support/TestHttpServer.h"
#include "ui/Alert.h"
#include "webview/ChromiumWebView.h"
#include "webview/NativeOverlay.h"

namespace velmora::desktop {
namespace {

namespace engine = velmora::engine;
namespace webview = velmora::webview;

// Runs the Splash scene, a console object with the terminal and window presenters, and a headless
// browser view on a locally served page, all ticked by one virtual clock. Screens reach the page
// as an overlay element, which tests read back by evaluating script.
class WindowPresenterTest : public ::testing::Test {
 protected:
  WindowPresenterTest() : previousDevice_(velmora::device::DeviceServices::SetCurrent(&device)) {
    server.Route("/page.html", velmora::testing::Reply()
                                   .Body("<!doctype html><body>the page</body>")
                                   .Header("Content-Type", "text/html"));
    auto& console = runtime.CreateObject("Console");
    // LoadScene below would otherwise take the console away, and the test uses the presenter
    // pointer long after it.
    console.MarkSurvivesSceneChanges();
    presenter = &console.AddComponent<TerminalPresenter>();
    presenter->SetOutput([this](std::string_view text) { out += text; }, false);
    console.AddComponent<WindowPresenter>().SetSource(presenter);
    runtime.RegisterScene("Splash", [](engine::Scene& scene) {
      ShellScenes::BuildGameManager(scene, core::ShellSettings::FromBuild());
    });
    runtime.LoadScene("Splash");
    view = &NewView();
  }
  webview::ChromiumWebView& NewView() {
    webview::ChromiumWebViewOptions options;
    // The counter is raised first, so the first view uses browser1 and its replacement browser2,
    // and two browsers in one test do not share a profile directory.
    options.userDataDirectory = data.Path() / ("browser" + std::to_string(++views_));
    options.windowMode = webview::WindowMode::Headless;
    options.commandTimeout = std::chrono::hours(24);
    auto& object = runtime.CreateObject("WebView");
    object.MarkSurvivesSceneChanges();
    auto& made = object.AddComponent<webview::ChromiumWebView>(options);
    made.SetInitialUrl(server.Url("/page.html"));
    return made;
  }
  // Evaluate and the direct commands dereference the page, so tests call this first. The pointer
  // is checked before the address because it can still be null while the browser starts.
  bool UntilLoaded() {
    return Until([&] {
      return view->ChromiumPage() != nullptr &&
             view->ChromiumPage()->Url() == server.Url("/page.html");
    });
  }
  // The body runs before members are destroyed, so the global stops pointing at the device while
  // the device still exists.
  ~WindowPresenterTest() override { velmora::device::DeviceServices::SetCurrent(previousDevice_); }

  // Keeps frames running until the condition holds, and gives false if 30 seconds pass first. The
  // condition may call Evaluate, which nests another wait inside this one.
  bool Until(const std::function<bool()>& done) {
    return velmora::testing::RunFramesUntil(clock, done, std::chrono::seconds(30));
  }
  // The answer comes through a callback, so frames run until it has stored a value. String() turns
  // results into text: a missing element reads "null", and an optional chain through it
  // "undefined". A failed command gives "error"; a wait that runs out records a failure and gives
  // an empty string.
  std::string Evaluate(const std::string& expression) {
    std::optional<std::string> value;
    view->ChromiumPage()->Command(
        "Runtime.evaluate", {{"expression", "String(" + expression + ")"}},
        [&value](const webview::DevToolsAnswer& answer) {
          value = answer.Ok() ? answer.result["result"].value("value", "") : "error";
        });
    EXPECT_TRUE(Until([&] { return value.has_value(); }));
    return value.value_or("");
  }

  velmora::testing::TestHttpServer server;
  velmora::device::RecordingDevice device;
  velmora::testing::TempDir data;
  // Built from the data directory's path, so it must be declared after it. It is also destroyed
  // before the server, device and directory that its objects use.
  engine::Runtime runtime{data.Path()};
  engine::VirtualClock clock{runtime};
  TerminalPresenter* presenter = nullptr;
  webview::ChromiumWebView* view = nullptr;
  std::string out;

 private:
  int views_ = 0;
  velmora::device::DeviceServices* previousDevice_;
};

TEST_F(WindowPresenterTest, AClickOnTheAlertsOkDoesWhatTypingOkDoes) {
  ASSERT_TRUE(UntilLoaded());
  std::vector<bool> answers;
  core::GameManager::Instance->alertObject->SetActive(true);
  core::GameManager::Instance->alertObject->GetComponent<ui::Alert>()->ShowMessage(
      "Whoops!", "Something went wrong", [&](bool ok) { answers.push_back(ok); });
  // A script expression for the overlay element; the checks append their selectors to it.
  const std::string overlay =
      std::string("document.getElementById('") + webview::NativeOverlay::kElementId + "')";
  ASSERT_TRUE(
      Until([&] { return Evaluate(overlay + "?.querySelector('h2')?.textContent") == "Whoops!"; }));
  EXPECT_EQ(Evaluate(overlay + ".querySelector('p').textContent"), "Something went wrong");
  // The terminal shows it beside the window.
  EXPECT_EQ(out, "== Whoops! ==\nSomething went wrong\n[OK: type ok]  [Close: type close]\n");

  // Gives the centre of the first button as "x y" in viewport coordinates, which is what the mouse
  // events take. A button at x 100 and 60 wide is pressed at x 130.
  const std::string at = Evaluate(
      "(() => { const r = " + overlay +
      ".querySelector('button').getBoundingClientRect(); return (r.x + r.width / 2) + ' ' + "
      "(r.y + r.height / 2); })()");
  const double x = std::stod(at.substr(0, at.find(' ')));
  const double y = std::stod(at.substr(at.find(' ') + 1));
  // The page sees a click only when a press is followed by a release at the same point.
  for (const char* type : {"mousePressed", "mouseReleased"}) {
    view->ChromiumPage()->Command(
        "Input.dispatchMouseEvent",
        {{"type", type}, {"x", x}, {"y", y}, {"button", "left"}, {"clickCount", 1}});
  }
  ASSERT_TRUE(Until([&] { return !answers.empty(); }));
  EXPECT_EQ(answers, std::vector<bool>{true});
  // A second of virtual time lets the alert finish closing before its object is checked.
  clock.Advance(1.0);
  EXPECT_FALSE(core::GameManager::Instance->alertObject->ActiveSelf());
  // With the alert gone, so is its overlay.
  ASSERT_TRUE(Until([&] { return Evaluate(overlay) == "null"; }));
}

TEST_F(WindowPresenterTest, PanelsAndProgressShowAndOnlyAShownButtonIsPressed) {
  ASSERT_TRUE(UntilLoaded());
  auto& panel = runtime.CreateObject("Panel");
  auto& message = panel.AddComponent<engine::Text>("A new version is available");
  auto& update = panel.CreateChild("Update").AddComponent<engine::Button>();
  auto& install = panel.CreateChild("Install").AddComponent<engine::Button>();
  // Watched below under its own id like the other button, but inactive, so a press of that id must
  // be ignored.
  install.Object().SetActive(false);
  int updates = 0;
  int installs = 0;
  update.AddListener([&] { ++updates; });
  install.AddListener([&] { ++installs; });
  presenter->WatchPanel("Update", &panel, &message, {{"update", &update}, {"install", &install}});
  auto& download = runtime.CreateObject("Download");
  auto& slider = download.AddComponent<engine::Slider>();
  // With a maximum of 100, the value 57 shows as 57% and 75 as 75%.
  slider.SetMaxValue(100.0f);
  slider.SetValue(57.0f);
  presenter->WatchProgress("Web bundle", &download, &slider);

  const std::string overlay =
      std::string("document.getElementById('") + webview::NativeOverlay::kElementId + "')";
  ASSERT_TRUE(Until([&] {
    return Evaluate(overlay + "?.querySelector('.velmora-percent')?.textContent") == "57%";
  }));
  // Headings follow the order in which the screens were watched; join() puts a comma between them.
  EXPECT_EQ(Evaluate("[..." + overlay + ".querySelectorAll('h2')].map(h => h.textContent).join()"),
            "Update,Web bundle");
  slider.SetValue(75.0f);
  ASSERT_TRUE(Until([&] {
    return Evaluate(overlay + ".querySelector('.velmora-percent').textContent") == "75%";
  }));

  // Presses of buttons not shown now (or of no button at all) do nothing.
  view->ButtonPressed.Emit(std::string("install"));
  view->ButtonPressed.Emit(std::string("quit"));
  // Gives a press that is handled late the time to show up before the counts are read.
  clock.RunFrames(2);
  EXPECT_EQ(installs, 0);
  EXPECT_FALSE(runtime.QuitRequested());
  view->ButtonPressed.Emit(std::string("update"));
  // No frame runs between the press and this check, so the listener must be called while the
  // signal is emitted.
  EXPECT_EQ(updates, 1);
}

TEST_F(WindowPresenterTest, AViewThatReplacesTheFirstShowsTheScreensAndTakesThePresses) {
  ASSERT_TRUE(UntilLoaded());
  std::vector<bool> answers;
  core::GameManager::Instance->alertObject->SetActive(true);
  core::GameManager::Instance->alertObject->GetComponent<ui::Alert>()->ShowMessage(
      "Whoops!", "Something went wrong", [&](bool ok) { answers.push_back(ok); });
  const std::string title = std::string("document.getElementById('") +
                            webview::NativeOverlay::kElementId +
                            "')?.querySelector('h2')?.textContent";
  ASSERT_TRUE(Until([&] { return Evaluate(title) == "Whoops!"; }));

  // The frame after this lets the destruction finish before the second view is made.
  view->Object().Destroy();
  clock.RunFrames(1);
  // The helpers go through this pointer, so it must leave the destroyed view before UntilLoaded.
  view = &NewView();
  ASSERT_TRUE(UntilLoaded());
  // The message was shown only once, so the new page can have it only if the presenter's current
  // screens are sent to a view that comes later.
  ASSERT_TRUE(Until([&] { return Evaluate(title) == "Whoops!"; }));
  view->ButtonPressed.Emit(std::string("ok"));
  EXPECT_EQ(answers, std::vector<bool>{true});
}

}  // namespace
}  // namespace velmora::desktop
