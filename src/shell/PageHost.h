#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "backend/Game.h"
#include "core/ScreenComponent.h"
#include "engine/Ref.h"
#include "engine/Routine.h"
#include "shell/PageMessageDecoder.h"
#include "webview/PageView.h"
#include "webview/WebView.h"

namespace velmora::shell {

// The web shell controller of the dashboard: loads the bundle's pages into
// the web view, dispatches the messages the page posts, hands the session to
// every page that finishes loading, installs and launches games and reaches
// the device services. Answers go to the page as script calls; every value
// placed inside a quoted script argument is escaped (JsStringLiteral).
//
// Only pages of the trusted origin are served: the local server's
// (http://{Host}:{Port}) or, with loadIsDirect, the development page
// server's. Messages from any other origin are dropped, and no session is
// handed to a page of another origin.
//
// Main thread only; every event of the web view arrives there.
class PageHost : public core::ScreenComponent {
 public:
  PageHost();
  ~PageHost() override;

  // The process-wide instance; each newly created manager replaces it.
  static velmora::engine::Ref<PageHost> Instance;

  velmora::engine::Ref<velmora::webview::WebView> webView;
  // Join handler: called with true when the page posts "JoinTable".
  std::function<void(bool)> action;
  // The URL of the page last handed to the web view; reloaded by "Refresh".
  std::string uri = "";
  // True while a wallet refresh is scheduled.
  bool walletRefreshPending = false;
  // Host-ready callback: called once the web view has initialised.
  std::function<void()> onInitialized;
  // True while a game request is being worked on; cleared by every answer.
  bool gameRequestBusy = false;
  // The last download step reported to the page; -1 before each download.
  std::int32_t lastReportedStep = -1;

  // --- host and page loading ---
  void LoadIndex(velmora::webview::WebView& webView, std::function<void()> action);
  // Starts loading `pageName` of the web bundle as a routine; returns at once.
  void LoadPageAsync(const std::string& pageName, std::function<void()> action);
  void OnWebViewInitialized();
  void HookPageEvents();
  void OnLoadProgress(const velmora::webview::LoadProgressEvent& e);
  void PageLoadFailed(const velmora::webview::LoadFailure& e);
  void OnConsoleMessage(const velmora::webview::ConsoleMessage& e);
  void Landscape();
  void Portrait();
  // "http://{Host}:{Port}" of the local server, or with loadIsDirect the
  // development page server's origin; "null" while there is no server.
  std::string TrustedOrigin() const;

  // --- page messages ---
  void OnPageMessage(const velmora::webview::PageMessage& e);

  // --- session handoff ---
  void SaveSession(const std::string& message);
  void HandOffSession();
  void Logout();
  void RefreshPage();
  void RefreshNext();

  // --- game packages ---
  bool GameIsAvailable(const backend::Game& game) const;
  void DownloadGame(const backend::Game& game);
  void AnswerAvailability(const std::string& jsCode);
  void AnswerPlayUrl(const std::string& uri, const std::string& error);
  void UpdateDownloadProgress(const std::string& gameType, float progress);
  void NotifyDownloadComplete(const std::string& gameType, const std::string& uri);
  void NotifyAlert(const std::string& gameType, const std::string& message);
  // http://{Host}:{Port}/{gameType}/{version text}/index.html, each
  // segment percent-encoded (GameRequest::EncodeSegment).
  static std::string PlayUrl(const backend::Game& game);

  // --- device services ---
  velmora::engine::Routine AskForPermissions();
  void ShareMessage(const std::string& title, const std::string& subject,
                    const std::string& message);
  void OpenUri(const std::string& uri);
  void DownloadUri(const std::string& uri);
  void ShowToast(const std::string& message);

  // The permissions AskForPermissions asks for, in its order.
  static const std::vector<std::string>& Permissions();

 protected:
  void OnCreated() override;
  void OnLateFrame() override;
  void OnFocusChanged(bool hasFocus) override;
  void OnDestroyed() override;

 private:
  velmora::webview::PageView* Page() const;
  // A page view that takes script calls: set, not disposed.
  bool CanAnswer() const;
  void Run(const std::string& script);
  void ShowAlert(const std::string& text, std::function<void(bool)> callback);
  void HandleGameRequest(PageMessageDecoder::Kind kind, const std::string& payload);
  void FinishDownload(const backend::Game& game, bool ok, const std::string& message);
  void Unhook();

  velmora::engine::Ref<PageHost> self_;
  // The page view whose events are hooked and the subscriptions on it.
  velmora::webview::PageView* hookedPage_ = nullptr;
  velmora::engine::Ref<velmora::webview::WebView> hookedView_;
  std::vector<std::uint64_t> hookIds_;  // console, message, progress, failure
  std::uint64_t initializedId_ = 0;
  velmora::engine::Ref<velmora::webview::WebView> initializedView_;
};

}  // namespace velmora::shell
