// The shell's native screens drawn over a document in the real browser.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "webview/ChromiumWebViewFixture.h"
#include "webview/NativeOverlay.h"

namespace velmora::webview {
namespace {

class NativeOverlayInBrowser : public ChromiumWebViewTest {
 protected:
  ChromiumWebView& Open() {
    server.Route("/page.html", Html("<!doctype html><html><body>the page</body></html>"));
    ChromiumWebView& view = Start(server.Url("/page.html"));
    EXPECT_TRUE(UntilJournalHas("finished " + server.Url("/page.html")))
        << ::testing::PrintToString(journal);
    view.ButtonPressed.Subscribe([this](const std::string& c) { presses.push_back(c); });
    return view;
  }

  // What `expression` gives in the page's main world, as a string.
  std::string Evaluate(ChromiumWebView& view, const std::string& expression) {
    std::optional<std::string> value;
    view.ChromiumPage()->Command("Runtime.evaluate", {{"expression", "String(" + expression + ")"}},
                                 [&value](const DevToolsAnswer& answer) {
                                   value = answer.Ok() ? answer.result["result"].value("value", "")
                                                       : "error " + answer.error;
                                 });
    EXPECT_TRUE(Until([&] { return value.has_value(); }));
    return value.value_or("");
  }

  void Draw(ChromiumWebView& view, const nlohmann::json& state) {
    view.ChromiumPage()->RunShellWorldScript(NativeOverlay::Script(state));
  }

  bool UntilShown(ChromiumWebView& view, const std::string& expression, const std::string& text) {
    return Until([&] { return Evaluate(view, expression) == text; });
  }

  void Click(ChromiumWebView& view, const std::string& selector) {
    const std::string at =
        Evaluate(view, "(() => { const r = document.querySelector('" + selector +
                           "').getBoundingClientRect(); return (r.x + r.width / 2) + ' ' + "
                           "(r.y + r.height / 2); })()");
    const double x = std::stod(at.substr(0, at.find(' ')));
    const double y = std::stod(at.substr(at.find(' ') + 1));
    for (const char* type : {"mousePressed", "mouseReleased"}) {
      view.ChromiumPage()->Command(
          "Input.dispatchMouseEvent",
          {{"type", type}, {"x", x}, {"y", y}, {"button", "left"}, {"clickCount", 1}});
    }
  }

  std::vector<std::string> presses;
};

const std::string kOverlay =
    std::string("document.getElementById('") + NativeOverlay::kElementId + "')";

nlohmann::json AlertState() {
  return {{"screens",
           {{{"title", "Whoops!"},
             {"message", "<b>not markup</b>\nsecond line"},
             {"percent", -1},
             {"buttons",
              {{{"caption", "OK"}, {"command", "ok"}},
               {{"caption", "Close"}, {"command", "close"}}}}}}},
          {"lines", nlohmann::json::array()}};
}

TEST_F(NativeOverlayInBrowser, TheAlertShowsItsTextsAsTextAndButtonsAndNothingShownRemovesIt) {
  ChromiumWebView& view = Open();
  Draw(view, AlertState());
  ASSERT_TRUE(UntilShown(view, kOverlay + ".querySelector('h2').textContent", "Whoops!"));
  EXPECT_EQ(Evaluate(view, kOverlay + ".querySelector('p').textContent"),
            "<b>not markup</b>\nsecond line");
  EXPECT_EQ(Evaluate(view, kOverlay + ".querySelectorAll('b').length"), "0");
  EXPECT_EQ(Evaluate(view, "[..." + kOverlay +
                               ".querySelectorAll('button')].map(b => b.textContent).join()"),
            "OK,Close");
  // The page itself is still there beneath.
  EXPECT_EQ(Evaluate(view, "document.body.firstChild.textContent"), "the page");

  Draw(view, {{"screens", nlohmann::json::array()}, {"lines", nlohmann::json::array()}});
  ASSERT_TRUE(UntilShown(view, kOverlay, "null"));
}

TEST_F(NativeOverlayInBrowser, ProgressPanelsAndLinesAreShown) {
  ChromiumWebView& view = Open();
  Draw(view, {{"screens",
               {{{"title", "Web bundle"}, {"message", ""}, {"percent", 42}, {"buttons", {}}},
                {{"title", "Update"},
                 {"message", "A new version is available"},
                 {"percent", -1},
                 {"buttons", {{{"caption", "Update"}, {"command", "update"}}}}}}},
              {"lines", {"Install: ready"}}});
  ASSERT_TRUE(UntilShown(view, kOverlay + ".querySelector('.velmora-percent').textContent", "42%"));
  EXPECT_EQ(Evaluate(view, kOverlay + ".querySelector('progress').value"), "42");
  EXPECT_EQ(
      Evaluate(view, "[..." + kOverlay + ".querySelectorAll('h2')].map(h => h.textContent).join()"),
      "Web bundle,Update");
  EXPECT_EQ(Evaluate(view, kOverlay + ".querySelector('button').dataset.command"), "update");
  EXPECT_EQ(Evaluate(view, kOverlay + ".querySelector('.velmora-line').textContent"),
            "Install: ready");
}

TEST_F(NativeOverlayInBrowser, LinesAloneLetClicksThroughToThePage) {
  ChromiumWebView& view = Open();
  Draw(view, {{"screens", nlohmann::json::array()}, {"lines", {"Toast: saved"}}});
  ASSERT_TRUE(UntilShown(view, kOverlay + ".textContent", "Toast: saved"));
  EXPECT_EQ(Evaluate(view, "getComputedStyle(" + kOverlay + ").pointerEvents"), "none");
  // A page element under the overlay, covering the whole window.
  Evaluate(view,
           "(() => { const d = document.createElement('div'); d.style.cssText = "
           "'position:fixed;inset:0'; d.onclick = (e) => { document.title = 'clicked ' + "
           "e.isTrusted; }; document.body.prepend(d); })()");
  Click(view, "#" + std::string(NativeOverlay::kElementId));
  ASSERT_TRUE(UntilShown(view, "document.title", "clicked true"));

  // With a screen, the overlay takes the clicks.
  Draw(view, AlertState());
  ASSERT_TRUE(UntilShown(view, "getComputedStyle(" + kOverlay + ").pointerEvents", "auto"));
}

TEST_F(NativeOverlayInBrowser, OnlyAClickOfThePersonPressesAButtonNotAPageScript) {
  ChromiumWebView& view = Open();
  Draw(view, AlertState());
  ASSERT_TRUE(UntilShown(view, kOverlay + ".querySelectorAll('button').length", "2"));

  // The page's own scripts click and dispatch; then the person clicks Close.
  Evaluate(view, kOverlay + ".querySelector('button').click()");
  Evaluate(view, kOverlay +
                     ".querySelector('button').dispatchEvent(new MouseEvent('click', "
                     "{bubbles: true}))");
  Evaluate(view, "typeof __velmoraShell === 'function' && __velmoraShell('press ok')");
  Click(view, "#" + std::string(NativeOverlay::kElementId) + " button:last-of-type");
  ASSERT_TRUE(Until([&] { return !presses.empty(); }));
  EXPECT_EQ(presses, std::vector<std::string>{"close"});

  Click(view, "#" + std::string(NativeOverlay::kElementId) + " button");
  ASSERT_TRUE(Until([&] { return presses.size() == 2; }));
  EXPECT_EQ(presses.back(), "ok");
}

}  // namespace
}  // namespace velmora::webview
