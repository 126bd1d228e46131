#pragma once

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "engine/FrameHookHandle.h"
#include "webview/BrowserWindow.h"
#include "webview/ChromiumPageView.h"
#include "webview/ChromiumProcess.h"
#include "webview/ChromiumWebViewOptions.h"
#include "webview/DevToolsClient.h"
#include "webview/DevToolsPipe.h"
#include "webview/WebView.h"

namespace velmora::engine {
class Runtime;
}

namespace velmora::webview {

// The web view on the desktop: Chromium as a child process, driven over the
// debugging protocol on a pipe (no port is opened).
//
// When the component first becomes active it starts the browser, attaches to
// its page, installs the page bridge (window.velmora.postMessage and the
// shell's own listeners, see PageBridge) into every future document (the
// bridge itself only into the top frame of the initial URL's origin, or of
// one of `extraBridgeOrigins`), sets the
// viewport, navigates to the initial URL and initialises, in that order, so the
// first page's load events reach handlers subscribed on initialisation.
//
// Threads: the pipe is read and written on threads of its own; every answer
// and event is posted to the main thread through the runtime's queue, in the
// order the browser sent them, and handled there. Everything public is main
// thread only.
//
// Lifetime: if the browser ends by itself (crash, killed, window closed), its
// process group is killed, it is reaped, the page view is disposed and
// BrowserExited fires with how it ended. Destroying the component closes the
// browser (Browser.close, then a kill after `closeTimeout`) and reaps it;
// BrowserExited does not fire then. No process is left behind either way.
//
// "Remote debugging" here means diagnostics in the log (scripts that threw,
// refused commands); no debugging port is ever opened.
class ChromiumWebView : public WebView {
 public:
  explicit ChromiumWebView(ChromiumWebViewOptions options);
  ~ChromiumWebView() override;

  const ChromiumWebViewOptions& Options() const { return options_; }
  // Decided when the browser starts.
  bool IsHeadless() const { return headless_; }
  bool IsBrowserRunning() const { return process_.IsRunning(); }
  pid_t BrowserProcessId() const { return process_.Pid(); }
  // When posix_spawn started the browser (the epoch before that).
  std::chrono::steady_clock::time_point SpawnTime() const { return process_.SpawnTime(); }
  // The page side with the Chromium-only operations; null until initialised.
  ChromiumPageView* ChromiumPage() const { return initializedPage_; }

  // The viewport the page is given; with a display, the window's content
  // area is resized to it and the page follows the window's size from then on.
  const Viewport& CurrentViewport() const { return viewport_; }
  void SetViewport(const Viewport& viewport);

  // Ends the browser now, as destruction does.
  void Close();

  // The page's Escape key, and changes of its window's focus; with
  // `forwardInputToRuntime` they also press the runtime's back key and set its
  // focus.
  Signal<> BackKeyPressed{"back key"};
  Signal<bool> FocusChanged{"focus"};
  // A native button of the overlay clicked by the person (its command).
  Signal<std::string> ButtonPressed{"button pressed"};

  // Its step follows the orientation setting, which changes only in frames
  // with work of their own.
  double NextFrameWork() const override { return engine::kNoWorkDue; }

 protected:
  void OnEnabled() override;
  void OnFrame() override;
  void OnDestroyed() override;

 private:
  void Start();
  void FailStart(const std::string& reason);
  void OnMessages(const std::vector<nlohmann::json>& messages);
  void OnBrowserEvent(std::string_view method, const nlohmann::json& params,
                      std::string_view sessionId);
  void Attach(const std::string& targetId);
  void SetUpPage(const std::string& sessionId, const std::string& targetId);
  void FinishSetUp(bool ok);
  void OnShellSignal(PageBridge::ShellSignal signal);
  void OnBrowserGone();
  void FollowOrientation();

  ChromiumWebViewOptions options_;
  Viewport viewport_;
  engine::Runtime* runtime_ = nullptr;
  bool started_ = false;
  bool closing_ = false;
  bool headless_ = true;
  bool attaching_ = false;
  int setUpAnswersLeft_ = 0;
  bool setUpFailed_ = false;
  std::string targetId_;
  std::optional<bool> windowFocus_;  // as last reported by the page
  bool windowFitted_ = false;        // the window's content sized once a page had loaded

  // Posted work holds a weak reference and does nothing once this is reset.
  std::shared_ptr<ChromiumWebView*> alive_;
  ChromiumProcess process_;
  DevToolsPipe pipe_;
  // The main thread's waits watch the pipe beside its reader; dropped before the pipe closes.
  engine::FrameHookHandle pipeWake_;
  DevToolsClient client_;
  BrowserWindow window_{client_};  // with a display only
  std::unique_ptr<ChromiumPageView> page_;
  ChromiumPageView* initializedPage_ = nullptr;
};

}  // namespace velmora::webview
