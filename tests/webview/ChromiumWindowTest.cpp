// The web view in a real window, on a display of the test's own.
#include <gtest/gtest.h>

#include <regex>

#include "support/VirtualDisplay.h"
#include "webview/ChromiumWebViewFixture.h"

namespace velmora::webview {
namespace {

// Reports the page's size when it loads and whenever its window resizes.
const char* kSizedPage =
    "<!doctype html><html><head><meta name='viewport' content='width=device-width'>"
    "<script>function report() { velmora.postMessage('size ' + innerWidth + 'x' + innerHeight) }"
    "addEventListener('resize', report); addEventListener('load', report)</script></head>"
    "<body>lobby</body></html>";

class ChromiumWindowTest : public ChromiumWebViewTest {
 protected:
  velmora::testing::VirtualDisplay display;

  std::string LastSize() const {
    for (auto line = journal.rbegin(); line != journal.rend(); ++line) {
      const auto at = line->find(" size ");
      if (line->starts_with("message ") && at != std::string::npos) return line->substr(at + 6);
    }
    return "";
  }
  bool UntilSize(const std::string& size) {
    return Until([&] { return LastSize() == size; });
  }

  // The window's outer size, asked over the page's session.
  struct Bounds {
    bool done = false;
    int windowId = -1;
    int width = 0;
    int height = 0;
  };
  Bounds WindowBounds(ChromiumPageView& page) {
    Bounds bounds;
    page.Command("Browser.getWindowForTarget", nlohmann::json::object(),
                 [&](const DevToolsAnswer& answer) {
                   bounds.windowId = answer.result.value("windowId", -1);
                   const auto& b = answer.result.value("bounds", nlohmann::json::object());
                   bounds.width = b.value("width", 0);
                   bounds.height = b.value("height", 0);
                   bounds.done = true;
                 });
    EXPECT_TRUE(Until([&] { return bounds.done; }));
    return bounds;
  }
};

TEST_F(ChromiumWindowTest, TurningResizesTheWindowAndAWindowResizedByHandLaysThePageOutAnew) {
  ASSERT_FALSE(display.Name().empty()) << display.Error();
  server.Route("/index.html", Html(kSizedPage));
  ChromiumWebViewOptions options = Options();
  options.windowMode = WindowMode::Windowed;
  options.viewport = Viewport{360, 640, 1.0, true};
  ChromiumWebView& view = Start(server.Url("/index.html"), options);
  ASSERT_TRUE(UntilJournalHas("finished " + server.Url("/index.html")));
  ASSERT_FALSE(view.IsHeadless());
  // The window's content area is the phone's screen, whatever frame the window has.
  EXPECT_TRUE(UntilSize("360x640")) << LastSize();

  runtime.Settings().SetOrientation(engine::ScreenOrientation::LandscapeLeft);
  EXPECT_TRUE(UntilSize("640x360")) << LastSize();
  const Bounds turned = WindowBounds(*view.ChromiumPage());
  ASSERT_GE(turned.windowId, 0);
  EXPECT_GT(turned.width, turned.height);

  // As a person dragging the window's corner: the page follows the window.
  bool resized = false;
  view.ChromiumPage()->Command(
      "Browser.setWindowBounds",
      {{"windowId", turned.windowId},
       {"bounds", {{"width", turned.width + 100}, {"height", turned.height + 50}}}},
      [&](const DevToolsAnswer& answer) {
        EXPECT_TRUE(answer.Ok()) << answer.error;
        resized = true;
      });
  ASSERT_TRUE(Until([&] { return resized; }));
  EXPECT_TRUE(UntilSize("740x410")) << LastSize();

  runtime.Settings().SetOrientation(engine::ScreenOrientation::Portrait);
  EXPECT_TRUE(UntilSize("360x640")) << LastSize();  // back to the phone's own size
}

}  // namespace
}  // namespace velmora::webview
