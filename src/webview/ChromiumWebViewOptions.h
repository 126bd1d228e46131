#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "webview/DevToolsClient.h"

namespace velmora::webview {

// Whether the browser shows a window of its own.
enum class WindowMode {
  Automatic,  // a window when DISPLAY or WAYLAND_DISPLAY is set, headless otherwise
  Headless,
  Windowed,
};

// The page's viewport in CSS pixels. The defaults are a phone held upright.
struct Viewport {
  int width = 360;
  int height = 640;
  double deviceScaleFactor = 1.0;
  bool mobile = true;
};

// Everything ChromiumWebView needs to start its browser; every default named.
struct ChromiumWebViewOptions {
  std::filesystem::path executable = "/usr/lib/chromium/chromium";
  // The browser's profile folder, owned by the shell (created when missing).
  // Required: the browser is never started on a shared or default profile.
  std::filesystem::path userDataDirectory;
  WindowMode windowMode = WindowMode::Automatic;
  Viewport viewport;
  // Swap width and height when the runtime's orientation is a landscape one
  // (and back for a portrait one).
  bool followOrientation = true;
  // The page's Escape key presses the runtime's back key and the page's window
  // focus and blur set the runtime's focus.
  bool forwardInputToRuntime = true;
  // Keep the browser's standard output and error (otherwise discarded).
  bool keepBrowserOutput = false;
  // Origins (or URLs) whose top frame gets the page bridge besides the
  // initial URL's, the shell's own.
  std::vector<std::string> extraBridgeOrigins;
  // Where the blank page (WebView::kBlankPage) is loaded from: "" for the
  // browser's own, or an empty document at the origin of the pages to come,
  // so that their first navigation finds its renderer started. Its loads are
  // reported as the blank page's.
  std::string blankPageUrl;
  // Further command-line switches, appended after ours.
  std::vector<std::string> extraArguments;
  // How long a protocol command waits for its answer, on the runtime's
  // unscaled clock, before it fails.
  std::chrono::milliseconds commandTimeout = DevToolsClient::kDefaultCommandTimeout;
  // The longest text, in bytes of UTF-8, a page message may have; a longer
  // one is dropped with a log line, unread when its event is that much
  // longer (ChromiumPageView).
  std::size_t maxPageMessageBytes = kDefaultMaxPageMessageBytes;
  static constexpr std::size_t kDefaultMaxPageMessageBytes = std::size_t{8} << 20;  // 8 MiB
  // How long closing waits for the browser to end before killing it.
  std::chrono::milliseconds closeTimeout{3000};
};

}  // namespace velmora::webview
