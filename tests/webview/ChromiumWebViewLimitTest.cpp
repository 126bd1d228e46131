// A page message beyond the limit, through the real browser: the browser's
// own event is summarised unread, routed to the page and dropped with a
// line, and the page's next message arrives as usual.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "engine/Runtime.h"
#include "engine/ScreenObject.h"
#include "engine/VirtualClock.h"
#include "support/FrameLoop.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"
#include "support/TestHttpServer.h"
#include "webview/ChromiumWebView.h"

namespace velmora::webview {
namespace {

using velmora::testing::Reply;

TEST(ChromiumWebViewLimitTest, AMessageBeyondTheLimitIsDroppedAndTheNextOneArrives) {
  velmora::testing::TestHttpServer server;
  velmora::testing::TempDir profile;
  engine::Runtime runtime;
  engine::VirtualClock clock{runtime};
  velmora::testing::LogCapture log;
  server.Route("/index.html", Reply()
                                  .Body("<!doctype html><title>p</title>")
                                  .Header("Content-Type", "text/html; charset=utf-8"));
  ChromiumWebViewOptions options;
  options.userDataDirectory = profile.Path() / "browser";
  options.windowMode = WindowMode::Headless;
  options.maxPageMessageBytes = 64 * 1024;
  // The virtual clock runs far ahead of the browser: no command may time out.
  options.commandTimeout = std::chrono::hours(24);
  auto& view = runtime.CreateObject("WebView").AddComponent<ChromiumWebView>(options);
  view.SetInitialUrl(server.Url("/index.html"));
  std::vector<std::string> messages;
  bool loaded = false;
  view.Initialized.Subscribe([&] {
    PageView* page = view.Page();
    if (page == nullptr) return;
    page->MessagePosted.Subscribe(
        [&](const PageMessage& m) { messages.push_back(m.text.substr(0, 20)); });
    page->LoadProgressChanged.Subscribe([&](const LoadProgressEvent& e) {
      if (e.kind == LoadProgressKind::Finished) loaded = true;
    });
  });
  const auto until = [&](const std::function<bool()>& done) {
    return velmora::testing::RunFramesUntil(clock, done, std::chrono::seconds(30));
  };
  ASSERT_TRUE(until([&] { return loaded; }));
  view.Page()->RunScript(
      "velmora.postMessage('at limit ' + 'a'.repeat(65536 - 9));"
      "velmora.postMessage('b'.repeat(4 * 1024 * 1024));"
      "velmora.postMessage('after');");
  ASSERT_TRUE(until(
      [&] { return std::find(messages.begin(), messages.end(), "after") != messages.end(); }));
  EXPECT_EQ(messages, (std::vector<std::string>{"at limit aaaaaaaaaaa", "after"}));
  // One line; the length is the browser event's, a little more than the text's.
  std::string origin = server.Url("");
  if (origin.ends_with('/')) origin.pop_back();
  const std::vector<std::string> lines = log.Lines();
  ASSERT_EQ(lines.size(), 1u) << ::testing::PrintToString(lines);
  EXPECT_TRUE(lines[0].starts_with("web view: a page message of 4194")) << lines[0];
  EXPECT_TRUE(
      lines[0].ends_with(" bytes from " + origin + " was dropped: it is longer than 65536 bytes"))
      << lines[0];
}

}  // namespace
}  // namespace velmora::webview
