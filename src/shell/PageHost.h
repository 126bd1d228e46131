#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/ScreenComponent.h"
#include "engine/Ref.h"
#include "shell/GamePackageFlow.h"
#include "shell/PageDeviceServices.h"
#include "shell/PageMessageDispatcher.h"
#include "shell/SessionHandoff.h"
#include "webview/PageView.h"
#include "webview/WebView.h"

namespace velmora::core {
class GameManager;
}

namespace velmora::shell {

// The host of the bundle's pages in the dashboard's web view: loads a page
// into the hidden web view, hooks the page view's events once it has
// initialised, and hands each message the page posts to its handler (the
// table in MessageRoutes). Its parts answer the messages: SessionHandoff, the
// session (and the handoff 0.3 s after every finished load); GamePackageFlow,
// the game requests; PageDeviceServices, the phone's services. The host
// itself answers orientation, "Close", "Refresh", "JoinTable" and
// "DocumentReady", runs playBGAudio() / pauseAllAudio() on focus changes and
// quits on the back key once the web view is visible.
//
// Only pages of the trusted origin are served: the local server's
// (http://{Host}:{Port}) or, with loadIsDirect, the development page
// server's. Messages from any other origin are dropped, and no session is
// handed to a page of another origin.
//
// Checks it runs on the main thread, where every event of the web view arrives.
class PageHost : public core::ScreenComponent {
 public:
  PageHost();
  ~PageHost() override;

  // The process-wide instance; each newly created host replaces it.
  static velmora::engine::Ref<PageHost> Instance;

  velmora::engine::Ref<velmora::webview::WebView> webView;
  // Join handler: called with true when the page posts "JoinTable".
  std::function<void(bool)> action;
  // The URL of the page last handed to the web view; reloaded by "Refresh".
  std::string uri = "";
  // Host-ready callback: called once the web view has initialised.
  std::function<void()> onInitialized;

  // Loads the bundle's index page into `webView`.
  void LoadIndex(velmora::webview::WebView& webView, std::function<void()> action);
  // Starts loading `pageName` of the web bundle as a routine; returns at once.
  void LoadPageAsync(const std::string& pageName, std::function<void()> action);
  // Calls onInitialized and hooks the page view's events (once per page
  // view); without a web view or a page view, an alert offers to try again.
  void HookPageEvents();
  void Landscape();
  void Portrait();
  // "http://{Host}:{Port}" of the local server, or with loadIsDirect the
  // development page server's origin; "null" while there is no server.
  std::string TrustedOrigin() const;
  // The web view's page view; nullptr before it has one.
  velmora::webview::PageView* Page() const;
  // The process-wide game manager the parts keep the session and the
  // installed games in; throws std::logic_error while there is none.
  static core::GameManager& Manager();

  SessionHandoff& Handoff() { return handoff_; }
  GamePackageFlow& GameFlow() { return gameFlow_; }
  PageDeviceServices& Devices() { return devices_; }
  const PageMessageDispatcher& Messages() const { return messages_; }
  // Its late step only answers the back key, which the runtime wakes for.
  double NextFrameWork() const override { return engine::kNoWorkDue; }

 protected:
  void OnCreated() override;
  void OnLateFrame() override;
  void OnFocusChanged(bool hasFocus) override;
  void OnDestroyed() override;

 private:
  // The message types the page may post, in the order they are tested, each
  // with its handler.
  std::vector<PageMessageDispatcher::Route> MessageRoutes();
  void JoinTable(const std::string& message);
  void Refresh();
  void DocumentReady();

  void OnWebViewInitialized();
  void OnPageMessage(const velmora::webview::PageMessage& e);
  void OnLoadProgress(const velmora::webview::LoadProgressEvent& e);
  void OnLoadFailed(const velmora::webview::LoadFailure& e);
  void OnConsoleMessage(const velmora::webview::ConsoleMessage& e);
  void ShowAlert(const std::string& text, std::function<void(bool)> callback);
  // Subscribes to webView's initialised event, dropping an earlier subscription.
  void WatchInitialized();
  void Unhook();

  velmora::engine::Ref<PageHost> self_;
  SessionHandoff handoff_;
  GamePackageFlow gameFlow_;
  PageDeviceServices devices_;
  PageMessageDispatcher messages_;
  // The page view whose events are hooked and the subscriptions on it.
  velmora::webview::PageView* hookedPage_ = nullptr;
  velmora::engine::Ref<velmora::webview::WebView> hookedView_;
  std::vector<std::uint64_t> hookIds_;  // console, message, progress, failure
  std::uint64_t initializedId_ = 0;
  velmora::engine::Ref<velmora::webview::WebView> initializedView_;
};

}  // namespace velmora::shell
