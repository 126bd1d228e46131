// The walk-through's guard against forged steps, without a browser: the gate
// that checks a report's secret, and the hand-over of the secret to the
// shell's own pages, on the virtual clock with the fake web view.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "demo/StepGate.h"
#include "demo/WalkThroughPages.h"
#include "engine/Runtime.h"
#include "engine/VirtualClock.h"
#include "webview/FakeWebView.h"

namespace velmora::demo {
namespace {

// All `a`, so near misses are easy to derive from it: one character changed, dropped, added or put
// in upper case. `Handovers` also searches scripts for it.
const std::string kSecret(64, 'a');

TEST(StepGateTest, OnlyTheRunsSecretLetsAStepCount) {
  const StepGate gate(kSecret);
  // Each wrong secret differs in one way: the last character, 63 characters, 65 characters, or
  // letter case. A comparison that stopped at the shorter length would let the prefix or the
  // longer one through.
  const struct Case {
    const char* name;
    std::string secret;
    StepGate::Verdict verdict;
  } cases[] = {
      {"the run's secret", kSecret, StepGate::Verdict::Accepted},
      {"none", "", StepGate::Verdict::NoSecret},
      {"another of the same length", std::string(63, 'a') + "b", StepGate::Verdict::WrongSecret},
      {"a prefix of it", kSecret.substr(0, 63), StepGate::Verdict::WrongSecret},
      {"it and more", kSecret + "a", StepGate::Verdict::WrongSecret},
      {"in upper case", std::string(64, 'A'), StepGate::Verdict::WrongSecret},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The step's name and shown text stay the same throughout, so only the secret can change the
    // verdict.
    EXPECT_EQ(gate.Check({"done", c.secret, ""}), c.verdict);
  }
}

TEST(StepGateTest, EveryRunHasAFreshSecretOfItsOwn) {
  const StepGate first;
  const StepGate second;
  // Every byte is written as two hex digits, hence twice the byte count.
  EXPECT_EQ(first.Secret().size(), 2 * StepGate::kSecretBytes);
  EXPECT_EQ(first.Secret().find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(first.Secret(), second.Secret());
  // A secret from another run is well formed, so it counts as wrong and not as missing.
  EXPECT_EQ(first.Check({"done", second.Secret(), ""}), StepGate::Verdict::WrongSecret);
}

TEST(StepGateTest, APostedBodyIsReadAsAReportOrAsOneWithoutASecret) {
  const struct Case {
    std::string body;
    std::string name, secret, shows;
  } cases[] = {
      {R"({"name":"done","secret":"s","shows":"Play"})", "done", "s", "Play"},
      {R"({"name":"done","secret":"s"})", "done", "s", ""},
      {R"({"name":"done"})", "done", "", ""},
      {R"({"name":7,"secret":["s"]})", "", "", ""},
      {R"(["done","s"])", "", "", ""},
      {"name=done&secret=s", "", "", ""},
      {"", "", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    const StepReport report = StepGate::ParseBody(c.body);
    EXPECT_EQ(report.name, c.name);
    EXPECT_EQ(report.secret, c.secret);
    EXPECT_EQ(report.shows, c.shows);
  }
}

TEST(StepGateTest, StepTextsReachTheTerminalWithTheirControlCharactersEscaped) {
  // The name would clear the screen and then start a line that looks like another step; the shown
  // text would set the terminal's title. Escape becomes `\e`, newline `\n`, carriage return `\r`
  // and bell `\x07`, so all of it stays on one line as plain text.
  const StepReport report{"done\x1b[2J\nstep 9: done\r\x07", "", "Play\x1b]0;title\x07"};
  EXPECT_EQ(StepGate::Printable(report),
            "done\\e[2J\\nstep 9: done\\r\\x07 (shows: Play\\e]0;title\\x07)");
  // With nothing shown, the "(shows: ...)" part is left out altogether.
  EXPECT_EQ(StepGate::Printable({"installed ludo", "", ""}), "installed ludo");
  // A refusal quotes the escaped name but not the shown text, and the verdict picks between
  // "without" and "with a wrong" secret.
  EXPECT_EQ(StepGate::RefusalLine(report, StepGate::Verdict::NoSecret),
            "Demo: refused a step report without the walk-through's secret: "
            "\"done\\e[2J\\nstep 9: done\\r\\x07\"");
  EXPECT_EQ(StepGate::RefusalLine({"done", "x", ""}, StepGate::Verdict::WrongSecret),
            "Demo: refused a step report with a wrong secret: \"done\"");
}

class WalkThroughPagesTest : public ::testing::Test {
 protected:
  // Returns a view that has run one frame but is not initialised. The tests call `Initialize`
  // themselves, because its order relative to `Follow` is what they vary.
  webview::FakeWebView& StartView(const std::string& url) {
    auto& object = runtime.CreateObject("WebView");
    object.SetActive(false);  // so that it starts on the URL
    auto& view = object.AddComponent<webview::FakeWebView>();
    view.SetInitialUrl(url);
    object.SetActive(true);
    clock.RunFrames(1);
    return view;
  }
  // What the page was handed, by script.
  std::vector<std::string> Handovers(webview::FakePageView& page) const {
    std::vector<std::string> found;
    for (const auto& script : page.Scripts()) {
      // Selects by the secret itself, so a script that does not contain it is not counted.
      if (script.find(kSecret) != std::string::npos) found.push_back(script);
    }
    return found;
  }

  engine::Runtime runtime;
  engine::VirtualClock clock{runtime};
  // What the two callbacks below were told, in order. It is declared before `pages`, so it is
  // still there for as long as they can be called.
  std::vector<std::string> heard;
  WalkThroughPages pages{
      kSecret,
      "http://127.0.0.1:4008",
      {[this](webview::PageView&, const std::string& url) { heard.push_back("loaded " + url); },
       [this](const webview::LoadFailure& f) { heard.push_back("failed " + f.error); }}};
};

TEST_F(WalkThroughPagesTest, EachLoadedOrPostingDocumentIsHandedTheSecretWithItsOriginChecked) {
  auto& view = StartView("http://127.0.0.1:9/build/index.html");
  pages.Follow(runtime);  // not initialised yet: nothing to follow
  view.Initialize();
  pages.Follow(runtime);
  pages.Follow(runtime);  // hooked once
  auto& page = view.FakePage();
  // Hooking a page hands over nothing by itself; it takes a message or a finished load.
  EXPECT_TRUE(Handovers(page).empty());

  page.PostMessage(R"({"type":"DocumentReady"})", "http://127.0.0.1:9");
  page.FinishLoad();
  // One hand-over for the posted message and one for the finished load.
  const auto handed = Handovers(page);
  ASSERT_EQ(handed.size(), 2u);
  // The origin is the page's URL cut down to scheme, host and port, without `/build/index.html`;
  // the backend is the address given to `pages`.
  EXPECT_EQ(handed[0], WalkThroughPages::HandoverScript(kSecret, "http://127.0.0.1:9",
                                                        "http://127.0.0.1:4008"));
  // The document it runs in checks that it is the shell's own top frame.
  EXPECT_NE(handed[0].find("if (window !== window.top || location.origin !== "
                           "'http://127.0.0.1:9') return;"),
            std::string::npos)
      << handed[0];
  EXPECT_NE(handed[0].find("fetch(backend + '/demo/step', {\n    method: 'POST'"),
            std::string::npos);
  // The message added no entry here; only the finished load is told.
  EXPECT_EQ(heard, (std::vector<std::string>{"loaded http://127.0.0.1:9/build/index.html"}));

  // Later loads get the secret too, but only the first page is told of.
  page.StartLoad("http://127.0.0.1:9/ludo/1/index.html");
  page.FinishLoad();
  // The two from before and one for this load.
  EXPECT_EQ(Handovers(page).size(), 3u);
  EXPECT_EQ(heard.size(), 1u);
}

TEST_F(WalkThroughPagesTest, ALoadRightAfterInitialisationIsNotMissedAndHookedOnce) {
  auto& view = StartView("http://127.0.0.1:9/build/index.html");
  // No `Follow` runs between `Initialize` and `FinishLoad` below, so this early call must already
  // arrange for the page to be hooked as soon as it exists.
  pages.Follow(runtime);  // the view is there, its page not yet
  view.Initialize();
  auto& page = view.FakePage();
  page.FinishLoad();  // before the next frame's Follow
  EXPECT_EQ(Handovers(page).size(), 1u);
  EXPECT_EQ(heard, (std::vector<std::string>{"loaded http://127.0.0.1:9/build/index.html"}));

  // This call meets a page that is hooked already. A second hook would make the next load bring
  // the count to three instead of two.
  pages.Follow(runtime);
  page.StartLoad("http://127.0.0.1:9/build/index.html#again");
  page.FinishLoad();
  EXPECT_EQ(Handovers(page).size(), 2u);  // one hand-over per load, not one per hook
  EXPECT_EQ(heard.size(), 1u);
}

TEST_F(WalkThroughPagesTest, TheFirstPagesFailureIsToldAndAPageOfNoOriginGetsNothing) {
  auto& view = StartView("http://127.0.0.1:9/build/index.html");
  view.Initialize();
  pages.Follow(runtime);
  view.FakePage().FailLoad("HTTP 404", 404);
  EXPECT_EQ(heard, (std::vector<std::string>{"failed HTTP 404"}));
  // No document was loaded, so there is none to hand the secret to.
  EXPECT_TRUE(Handovers(view.FakePage()).empty());

  // A runtime of its own, so that `Follow` finds the blank view and not the fixture's.
  engine::Runtime other;
  engine::VirtualClock otherClock{other};
  auto& blankObject = other.CreateObject("WebView");
  blankObject.SetActive(false);
  auto& blank = blankObject.AddComponent<webview::FakeWebView>();
  blank.SetInitialUrl("about:blank");
  blankObject.SetActive(true);
  otherClock.RunFrames(1);
  blank.Initialize();
  // Neither callback is given, so the load below finishes with nobody to tell.
  WalkThroughPages forBlank(kSecret, "http://127.0.0.1:4008", {});
  forBlank.Follow(other);
  blank.FakePage().FinishLoad();
  // A document without a usable origin reports it as the text "null". Neither this message nor the
  // finished load may bring out the secret, since the script would have no origin to check
  // against.
  blank.FakePage().PostMessage("x", "null");
  EXPECT_TRUE(Handovers(blank.FakePage()).empty());
}

}  // namespace
}  // namespace velmora::demo
