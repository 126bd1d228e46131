#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/ShellSettings.h"
#include "engine/AppSettings.h"
#include "shell/PageMessageDispatcher.h"
#include "support/PageMessageTypes.h"
#include "support/ShellFixture.h"

namespace velmora::shell {
namespace {

namespace engine = velmora::engine;
namespace webview = velmora::webview;
using testing::ShellFixture;

using PageHostTest = testing::ShellFixture;

TEST_F(PageHostTest, TheIndexPageOfTheLocalServerIsLoadedIntoTheHiddenWebView) {
  StartDashboard();
  const std::string url = Origin() + "/build/index.html";
  EXPECT_EQ(manager->uri, url);
  EXPECT_EQ(view->InitialUrl(), url);
  EXPECT_EQ(page().Url(), url);  // the page began with the initial URL
  EXPECT_TRUE(view->Object().ActiveSelf());
  EXPECT_FALSE(view->Visible());
  EXPECT_FALSE(view->RemoteDebuggingEnabled());
  EXPECT_FALSE(view->LogConsoleMessages());
}

TEST_F(PageHostTest, DebugBuildsLogTheUrlAndLetTheWebViewBeDebugged) {
  gameManager->isDebug = true;
  StartDashboard();
  EXPECT_TRUE(view->RemoteDebuggingEnabled());
  EXPECT_TRUE(view->LogConsoleMessages());
  EXPECT_TRUE(log.Contains("web-page url is :- " + Origin() + "/build/index.html"));
  view->Initialize();
  clock.RunFrames(1);
  EXPECT_TRUE(log.Contains("Initialized Complete"));
  EXPECT_TRUE(log.Contains("Is Initialized Done."));
  EXPECT_TRUE(log.Contains("Uri:- " + manager->uri));
}

TEST_F(PageHostTest, LoadIsDirectLoadsFromTheDevelopmentPageServer) {
  gameManager->loadIsDirect = true;
  StartDashboard();
  EXPECT_EQ(manager->uri,
            "http://" + core::ShellSettings::Current().devPageHost + ":4008/index.html");
  EXPECT_EQ(manager->TrustedOrigin(),
            "http://" + core::ShellSettings::Current().devPageHost + ":4008");
}

TEST_F(PageHostTest, InitialisationHooksThePageAndTurnsNativeZoomOff) {
  StartDashboard();
  EXPECT_EQ(page().MessagePosted.HandlerCount(), 0u);
  view->Initialize();
  clock.RunFrames(1);
  EXPECT_EQ(page().MessagePosted.HandlerCount(), 1u);
  EXPECT_EQ(page().LoadProgressChanged.HandlerCount(), 1u);
  EXPECT_EQ(page().LoadFailed.HandlerCount(), 1u);
  EXPECT_EQ(page().ConsoleMessageLogged.HandlerCount(), 1u);
  EXPECT_FALSE(page().NativeZoom());
}

TEST_F(PageHostTest, RevealedTwoSecondsAfterInitialisationEvenWhenThePageFinishedEarlier) {
  runtime.LoadScene("MainDashBoard");
  clock.RunFrames(1);
  runtime.LoadSceneAdditiveAsync("Other");
  RunFor(0.15);
  view->Initialize();
  clock.RunFrames(1);
  const double initialisedAt = runtime.Time();
  page().FinishLoad();
  RunFor(0.35);
  // The first handoff has run while the web view is still hidden.
  EXPECT_EQ(scripts(), std::vector<std::string>{"_clearDataFromStore()"});
  EXPECT_FALSE(view->Visible());
  EXPECT_FALSE(camera->ActiveSelf());
  while (runtime.Time() < initialisedAt + 2.0 - 0.02) clock.RunFrames(1);
  EXPECT_FALSE(view->Visible());
  RunFor(0.05);
  EXPECT_TRUE(view->Visible());
  EXPECT_TRUE(camera->ActiveSelf());
  clock.RunFrames(3);
  EXPECT_EQ(runtime.FindScene("Other"), nullptr);
  ASSERT_EQ(runtime.SceneCount(), 1u);
  EXPECT_EQ(runtime.SceneAt(0).Name(), "MainDashBoard");
}

TEST_F(PageHostTest, EveryFinishedLoadIsFollowedByOneHandoffAfterThreeTenthsOfASecond) {
  OpenDashboard();
  RunFor(0.28);
  EXPECT_TRUE(scripts().empty());
  RunFor(0.03);
  EXPECT_EQ(scripts().size(), 1u);
  // The page reloads itself three times; the other kinds of progress do nothing.
  for (int i = 0; i < 3; ++i) {
    page().StartLoad(manager->uri);
    page().FinishLoad();
    RunFor(0.1);
  }
  page().FailLoad("net::ERR_FAILED");
  RunFor(0.5);
  EXPECT_EQ(scripts(), std::vector<std::string>(4, "_clearDataFromStore()"));
}

TEST_F(PageHostTest, TheBackKeyQuitsOnlyOnceTheWebViewIsVisible) {
  OpenDashboard();
  runtime.PressBackKey();
  clock.RunFrames(2);
  EXPECT_FALSE(runtime.QuitRequested());
  RunFor(2.0);
  ASSERT_TRUE(view->Visible());
  runtime.PressBackKey();
  clock.RunFrames(2);
  EXPECT_TRUE(runtime.QuitRequested());
}

TEST_F(PageHostTest, FocusChangesPauseAndResumeThePageAudio) {
  StartDashboard();
  runtime.SetFocus(false);  // no page view yet: nothing to run
  runtime.SetFocus(true);
  EXPECT_TRUE(scripts().empty());
  view->Initialize();
  clock.RunFrames(1);
  runtime.SetFocus(false);
  runtime.SetFocus(true);
  EXPECT_EQ(scripts(), (std::vector<std::string>{"pauseAllAudio()", "playBGAudio()"}));
}

TEST_F(PageHostTest, OrientationMessagesSwitchBetweenLandscapeAndPortrait) {
  OpenDashboard();
  auto& settings = runtime.Settings();
  Post("Orientation_Horizontal");
  EXPECT_EQ(settings.Orientation(), engine::ScreenOrientation::LandscapeLeft);
  EXPECT_FALSE(settings.AutorotateToPortrait());
  EXPECT_FALSE(settings.AutorotateToPortraitUpsideDown());
  EXPECT_TRUE(settings.AutorotateToLandscapeLeft());
  EXPECT_TRUE(settings.AutorotateToLandscapeRight());
  Post("Orientation_Vertical");
  EXPECT_EQ(settings.Orientation(), engine::ScreenOrientation::Portrait);
  EXPECT_TRUE(settings.AutorotateToPortrait());
  EXPECT_FALSE(settings.AutorotateToPortraitUpsideDown());
  EXPECT_FALSE(settings.AutorotateToLandscapeLeft());
  EXPECT_FALSE(settings.AutorotateToLandscapeRight());
}

TEST_F(PageHostTest, AWebViewWithoutAPageViewOffersARetryThatHooksItOnceItHasOne) {
  StartDashboard();
  view->InitializeWithoutPage();
  clock.RunFrames(1);
  ASSERT_TRUE(alert->Object().ActiveSelf());
  EXPECT_EQ(alert->headerText->GetText(), "ALERT!");
  EXPECT_EQ(alert->messageText->GetText(),
            "Web page is not load due to some internal error please try again?");
  EXPECT_EQ(page().MessagePosted.HandlerCount(), 0u);
  // "Close" does nothing.
  alert->closeButton->Click();
  RunFor(0.5);
  EXPECT_EQ(page().MessagePosted.HandlerCount(), 0u);
}

TEST_F(PageHostTest, OkOnTheMissingPageViewAlertTriesAgainAndTheSecondRevealChangesNothing) {
  StartDashboard();
  view->InitializeWithoutPage();
  clock.RunFrames(1);
  ASSERT_TRUE(alert->Object().ActiveSelf());
  RunFor(1.0);
  alert->okButton->Click();  // tries again: still no page view
  RunFor(1.1);               // the first reveal, 2 s after initialisation
  EXPECT_TRUE(view->Visible());
  EXPECT_TRUE(camera->ActiveSelf());
  EXPECT_TRUE(controller->IsScheduled("RevealDashboard"));  // the retry scheduled one more
  RunFor(1.0);                                              // the second, 2 s after the retry
  EXPECT_FALSE(controller->IsScheduled("RevealDashboard"));
  EXPECT_TRUE(view->Visible());
  EXPECT_EQ(runtime.SceneCount(), 1u);
}

TEST_F(PageHostTest, WithoutAWebViewTheRetryLooksUpTheFirstActiveOne) {
  OpenDashboard();
  manager->webView = nullptr;
  manager->HookPageEvents();
  ASSERT_TRUE(alert->Object().ActiveSelf());
  EXPECT_EQ(alert->messageText->GetText(),
            "Web page is not load due to some internal error and null please try again?");
  clock.RunFrames(1);
  alert->okButton->Click();
  EXPECT_EQ(manager->webView.get(), view);
  // Hooked once only, however often initialisation is retried.
  EXPECT_EQ(page().MessagePosted.HandlerCount(), 1u);
  Post("Close");
  EXPECT_TRUE(runtime.QuitRequested());
}

TEST_F(PageHostTest, ALoadFailureOnlyWritesTheDebugLine) {
  gameManager->isDebug = true;
  StartDashboard();
  view->Initialize();
  clock.RunFrames(1);
  page().FailLoad("net::ERR_CONNECTION_REFUSED");
  RunFor(1.0);
  EXPECT_TRUE(log.Contains(" Page Load Failed..."));
  EXPECT_TRUE(scripts().empty());
  EXPECT_FALSE(alert->Object().ActiveSelf());
}

TEST_F(PageHostTest, ConsoleOutputReachesTheLogOnlyInDebugMode) {
  StartDashboard();
  view->Initialize();
  clock.RunFrames(1);
  page().LogConsole("log", "quiet");
  gameManager->isDebug = true;
  page().LogConsole("log", "hello from the page");
  size_t quiet = 0, loud = 0;
  for (const auto& line : log.Lines()) {
    if (line.starts_with("Console:- ") && line.find("quiet") != std::string::npos) ++quiet;
    if (line.starts_with("Console:- ") && line.find("hello from the page") != std::string::npos) {
      ++loud;
    }
  }
  EXPECT_EQ(quiet, 0u);
  EXPECT_EQ(loud, 1u);
}

// --- the messages, through the host ---

class PageHostMessageTest : public testing::ShellFixture {
 protected:
  PageHostMessageTest() {
    OpenDashboard();
    RunFor(0.5);
    page().ClearScripts();
  }
};

TEST_F(PageHostMessageTest, TheHostRoutesTheFifteenTypesExactlyInTheirOrder) {
  std::vector<std::string> routed;
  for (const auto& route : manager->Messages().Routes()) {
    routed.push_back(route.type);
    // Only the session's text is masked in the debug line.
    EXPECT_EQ(route.dataLine == PageMessageDispatcher::DataLine::SessionMasked,
              route.type == "UpdateObject")
        << route.type;
  }
  EXPECT_EQ(routed, velmora::testing::PageMessageTypes());
  for (const char* other : {"close", "Close ", "DOWNLOADGAME", ""}) {
    EXPECT_EQ(manager->Messages().RouteOf(other), nullptr) << other;
  }
}

TEST_F(PageHostMessageTest, CloseQuitsAndTheSameWordInLowerCaseIsIgnored) {
  Post("close");
  EXPECT_FALSE(runtime.QuitRequested());
  Post("Close");
  EXPECT_TRUE(runtime.QuitRequested());
}

TEST_F(PageHostMessageTest, AMessageWithoutTypeDoesNothingNotEvenTheDebugLines) {
  gameManager->isDebug = true;
  PostText(R"({"message":"x"})");
  PostText(R"({"type":"","message":"x"})");
  PostText("not json at all");
  for (const auto& line : log.Lines()) {
    EXPECT_FALSE(line.starts_with("Path:- ")) << line;
    EXPECT_FALSE(line.starts_with("Data:- ")) << line;
  }
  EXPECT_TRUE(scripts().empty());
}

TEST_F(PageHostMessageTest, DebugModeLogsTheTypeAndThePostedText) {
  gameManager->isDebug = true;
  const std::string text = R"({"type":"DocumentReady","more":"keys are fine"})";
  PostText(text);
  EXPECT_TRUE(log.Contains("Path:- DocumentReady"));
  EXPECT_TRUE(log.Contains("Data:- " + text));
  EXPECT_TRUE(log.Contains("DocumentReady"));
  EXPECT_TRUE(scripts().empty());
}

TEST_F(PageHostMessageTest, RefreshReloadsTheIndexUrlNotTheCurrentPage) {
  page().LoadUrl(Origin() + "/build/wallet.html");
  Post("Refresh");
  EXPECT_EQ(page().LoadedUrls(), (std::vector<std::string>{Origin() + "/build/wallet.html",
                                                           Origin() + "/build/index.html"}));
}

TEST_F(PageHostMessageTest, JoinTableCallsTheJoinHandlerWithTrueAndToastsOnlyInDebugMode) {
  std::vector<bool> joins;
  manager->action = [&](bool value) { joins.push_back(value); };
  Post("JoinTable", "table 7");
  EXPECT_EQ(joins, std::vector<bool>{true});
  EXPECT_TRUE(device.CallsNamed("ShowToast").empty());
  gameManager->isDebug = true;
  Post("JoinTable", "table 8");
  ASSERT_EQ(device.CallsNamed("ShowToast").size(), 1u);
  EXPECT_EQ(device.CallsNamed("ShowToast")[0].args, std::vector<std::string>{"Play new game!"});
  EXPECT_TRUE(log.Contains("message.message :- table 8"));
}

TEST_F(PageHostMessageTest, MessagesFromAnotherOriginAreDroppedWithADebugLine) {
  gameManager->isDebug = true;
  for (const std::string& origin :
       std::vector<std::string>{"http://evil.example", "http://127.0.0.1:1",
                                "https://127.0.0.1:" + std::to_string(server->Port), "null", ""}) {
    nlohmann::json envelope = {{"type", "Close"}};
    page().PostMessage(envelope.dump(), origin);
    EXPECT_FALSE(runtime.QuitRequested()) << origin;
  }
  Post("Logout", "", "http://localhost.evil.example");
  EXPECT_TRUE(scripts().empty());
  size_t dropped = 0;
  for (const auto& line : log.Lines()) {
    if (line.starts_with("Page message from another origin dropped: ")) ++dropped;
  }
  EXPECT_EQ(dropped, 6u);
  Post("Close", "", Origin() + "/");  // the same origin, written as a URL
  EXPECT_TRUE(runtime.QuitRequested());
}

TEST_F(PageHostMessageTest, WithLoadIsDirectOnlyTheDevelopmentPageServerIsTrusted) {
  gameManager->loadIsDirect = true;
  Post("Close");  // the local server's origin
  EXPECT_FALSE(runtime.QuitRequested());
  Post("Close", "", manager->TrustedOrigin());
  EXPECT_TRUE(runtime.QuitRequested());
}

}  // namespace
}  // namespace velmora::shell
