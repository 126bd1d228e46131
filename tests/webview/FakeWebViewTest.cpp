/*
 * Runs FakeWebView on a virtual engine runtime, with frames advanced by hand, to pin down the
 * contract that other tests can lean on. A view starts once its object is active and frames have
 * run, but Page() stays null until Initialize is called. From then on, events raised on the fake
 * page reach subscribers, and scripts and URLs given to it are recorded until ExitBrowser disposes
 * the page.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "engine/Routine.h"
#include "engine/Runtime.h"
#include "engine/VirtualClock.h"
#include "webview/FakeWebView.h"

namespace velmora::webview {
namespace {

class FakeWebViewTest : public ::testing::Test {
 protected:
  // Declared before the clock, because members are constructed in declaration order and the clock
  // is built on the runtime.
  engine::Runtime runtime;
  engine::VirtualClock clock{runtime};
};

TEST_F(FakeWebViewTest, StartsWhenActiveAndInitialisesOnlyWhenTold) {
  auto& object = runtime.CreateObject("WebView");
  // Switched off before the component is added, so the two frames below pass without starting the
  // view.
  object.SetActive(false);
  auto& view = object.AddComponent<FakeWebView>();
  view.SetInitialUrl("http://127.0.0.1:9/build/index.html");
  clock.RunFrames(2);
  EXPECT_FALSE(view.Started());

  int initialisedEvents = 0;
  view.Initialized.Subscribe([&] { ++initialisedEvents; });
  object.SetActive(true);
  clock.RunFrames(2);
  ASSERT_TRUE(view.Started());
  EXPECT_EQ(view.FakePage().Url(), "http://127.0.0.1:9/build/index.html");
  EXPECT_EQ(view.Page(), nullptr);
  EXPECT_FALSE(view.WaitUntilInitialized()->IsDone());

  view.Initialize();
  view.Initialize();  // a second initialisation changes nothing
  EXPECT_EQ(initialisedEvents, 1);
  EXPECT_EQ(view.Page(), &view.FakePage());
  EXPECT_TRUE(view.WaitUntilInitialized()->IsDone());
}

TEST_F(FakeWebViewTest, PageEventsReachEveryHandlerEvenWhenOneThrows) {
  auto& view = runtime.CreateObject("WebView").AddComponent<FakeWebView>();
  clock.RunFrames(1);
  view.Initialize();
  FakePageView& page = *static_cast<FakePageView*>(view.Page());

  std::vector<std::string> heard;
  // Subscribed first and throwing an int, so delivery must survive an exception that does not
  // derive from std::exception.
  page.MessagePosted.Subscribe([](const PageMessage&) { throw 42; });
  page.MessagePosted.Subscribe(
      [&](const PageMessage& m) { heard.push_back(m.origin + " " + m.text); });
  page.LoadProgressChanged.Subscribe([&](const LoadProgressEvent& e) {
    heard.push_back(e.kind == LoadProgressKind::Finished ? "finished" : "other");
  });
  page.LoadFailed.Subscribe([&](const LoadFailure& f) { heard.push_back("failed " + f.error); });

  page.PostMessage("{\"type\":\"DocumentReady\"}", "http://127.0.0.1:9");
  page.FinishLoad();
  page.FailLoad("net::ERR_CONNECTION_REFUSED");
  // FailLoad accounts for the last two entries: the LoadFailed event comes first, then a progress
  // event whose kind is not Finished.
  EXPECT_EQ(heard,
            (std::vector<std::string>{"http://127.0.0.1:9 {\"type\":\"DocumentReady\"}", "finished",
                                      "failed net::ERR_CONNECTION_REFUSED", "other"}));
}

TEST_F(FakeWebViewTest, ScriptsAndLoadsAreRecordedUntilThePageIsDisposed) {
  auto& view = runtime.CreateObject("WebView").AddComponent<FakeWebView>();
  clock.RunFrames(1);
  view.Initialize();
  PageView& page = *view.Page();
  page.RunScript("playBGAudio()");
  page.RunScript("");  // nothing to run
  // An empty URL is not dropped like the empty script above; it is recorded as about:blank.
  page.LoadUrl("");
  page.RunScript("pauseAllAudio()");

  std::string exitReason;
  view.BrowserExited.Subscribe([&](const std::string& reason) { exitReason = reason; });
  view.ExitBrowser("killed");
  // Comes after the exit, so it must be missing from Scripts(), although the page object and its
  // records can still be read.
  page.RunScript("_clearDataFromStore()");
  EXPECT_TRUE(page.IsDisposed());
  EXPECT_EQ(exitReason, "killed");
  EXPECT_EQ(view.FakePage().Scripts(),
            (std::vector<std::string>{"playBGAudio()", "pauseAllAudio()"}));
  EXPECT_EQ(view.FakePage().LoadedUrls(), (std::vector<std::string>{"about:blank"}));
}

}  // namespace
}  // namespace velmora::webview
