#pragma once

// The real browser (Debian's chromium, installed by the setup script),
// headless, against pages served on loopback.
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
#include "support/TempDir.h"
#include "support/TestHttpServer.h"
#include "webview/ChromiumWebView.h"

namespace velmora::webview {

inline velmora::testing::Reply Html(const std::string& body) {
  return velmora::testing::Reply().Body(body).Header("Content-Type", "text/html; charset=utf-8");
}

// A page whose inline script in the head posts before anything else runs.
inline std::string PostingPage(const std::string& text) {
  return "<!doctype html><html><head><script>velmora.postMessage('" + text +
         "')</script></head><body>" + text + "</body></html>";
}

class ChromiumWebViewTest : public ::testing::Test {
 protected:
  // Destroyed in reverse: the runtime (and with it every web view and its
  // browser) goes before the profile folder and the servers.
  velmora::testing::TestHttpServer server;
  velmora::testing::TestHttpServer otherServer;
  velmora::testing::TempDir profile;
  engine::Runtime runtime;
  engine::VirtualClock clock{runtime};
  std::vector<std::string> journal;

  ChromiumWebViewOptions Options() {
    ChromiumWebViewOptions options;
    options.userDataDirectory = profile.Path() / "browser";
    options.windowMode = WindowMode::Headless;
    // The browser answers in real time while the virtual clock runs far ahead.
    options.commandTimeout = std::chrono::hours(24);
    return options;
  }

  // A started web view whose page events are written to the journal from its
  // initialisation on.
  ChromiumWebView& Start(const std::string& url, ChromiumWebViewOptions options) {
    auto& view = runtime.CreateObject("WebView").AddComponent<ChromiumWebView>(std::move(options));
    view.SetInitialUrl(url);
    view.Initialized.Subscribe([this, &view] {
      journal.push_back("initialised");
      PageView* page = view.Page();
      if (page == nullptr) return;
      page->MessagePosted.Subscribe([this](const PageMessage& m) {
        journal.push_back("message " + m.origin + " " + m.text);
      });
      page->LoadProgressChanged.Subscribe([this](const LoadProgressEvent& e) {
        if (e.kind == LoadProgressKind::Finished) journal.push_back("finished " + e.url);
        if (e.kind == LoadProgressKind::Failed) journal.push_back("failed " + e.url);
      });
      page->LoadFailed.Subscribe([this](const LoadFailure& f) {
        journal.push_back("failure " + f.error + " " + std::to_string(f.httpStatus));
      });
    });
    view.BrowserExited.Subscribe(
        [this](const std::string& reason) { journal.push_back("exited " + reason); });
    return view;
  }
  ChromiumWebView& Start(const std::string& url) { return Start(url, Options()); }

  bool Until(const std::function<bool()>& done) {
    return velmora::testing::RunFramesUntil(clock, done, std::chrono::seconds(30));
  }
  bool UntilJournalHas(const std::string& line) {
    return Until([&] { return std::find(journal.begin(), journal.end(), line) != journal.end(); });
  }
  std::string Origin(const velmora::testing::TestHttpServer& s) { return s.Url(""); }
};

}  // namespace velmora::webview
