#pragma once

#include <cstddef>
#include <functional>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <string_view>

#include "webview/ChromiumWebViewOptions.h"
#include "webview/DevToolsClient.h"
#include "webview/ExecutionContextOrigins.h"
#include "webview/LoadTracker.h"
#include "webview/PageBridge.h"
#include "webview/PageView.h"

namespace velmora::webview {

// The page side of ChromiumWebView: one page target of the browser, reached
// by its session id on the shared protocol client. Its events come from the
// page, runtime and network domains of that session, handed in by the web
// view in the order the browser sent them. Checks it runs on the main thread.
class ChromiumPageView : public PageView {
 public:
  using ShellSignalHandler = std::function<void(PageBridge::ShellSignal signal)>;
  using DebugFlag = std::function<bool()>;

  // Room the binding event needs around the page message's text: an event
  // longer than the text limit and this is not read (DevToolsPipe).
  static constexpr std::size_t kEventEnvelopeBytes = 4096;

  // A page message whose text is longer than `maxMessageBytes` is dropped
  // with a log line naming its length and where it came from.
  ChromiumPageView(
      DevToolsClient& client, std::string sessionId, std::string mainFrameId, DebugFlag debug,
      ShellSignalHandler onShellSignal,
      std::size_t maxMessageBytes = ChromiumWebViewOptions::kDefaultMaxPageMessageBytes);

  bool IsInitialized() const override { return !IsDisposed(); }
  std::string Url() const override { return loads_.Url(); }

  const std::string& SessionId() const { return sessionId_; }
  // Sets the page's viewport exactly (and the screen orientation it reports).
  // With `followWindow`, the page is laid out at its window's size instead,
  // and only the screen it reports is the viewport's.
  void SetViewport(const Viewport& viewport, bool followWindow = false);
  // Any protocol command in this page's session, for tools and tests.
  void Command(std::string_view method, nlohmann::json params,
               DevToolsClient::AnswerHandler onAnswer = {});

  // Load events are reported from the first navigation on; the about:blank
  // the browser starts with is not the shell's.
  void StartTracking() { tracking_ = true; }
  // The browser's own first document: its load can still be under way when
  // tracking starts, and its late events must not stand for the shell's page.
  void IgnoreLoadsOf(std::string url) { ignoredUrl_ = std::move(url); }
  // The blank page is loaded from `url` and its loads are told as the blank
  // page's (ChromiumWebViewOptions::blankPageUrl).
  void LoadBlankPageFrom(std::string url) {
    loads_.ReportAsBlankPage(url);
    blankPageUrl_ = std::move(url);
  }
  void HandleEvent(std::string_view method, const nlohmann::json& params);
  // Where presses of the shell's native buttons go (see NativeOverlay).
  void SetPressHandler(std::function<void(const std::string& command)> onPress) {
    onPress_ = std::move(onPress);
  }
  // Runs `script` in the shell's isolated world of the top frame.
  void RunShellWorldScript(const std::string& script);
  // The browser is gone: nothing more is sent or reported.
  void Dispose() { MarkDisposed(); }

 protected:
  void RunScriptImpl(const std::string& script) override;
  void LoadUrlImpl(const std::string& url) override;
  void ReloadIgnoringCacheImpl() override;
  void ScreenshotImpl(const std::filesystem::path& path, ScreenshotDone done) override;

 private:
  void OnBindingCalled(const nlohmann::json& params);
  // Whether a page message of `bytes` from context `contextId` is too long;
  // if so, it is logged as dropped.
  bool DropsTooLong(std::size_t bytes, int contextId) const;
  void OnConsoleCalled(const nlohmann::json& params);
  void OnExceptionThrown(const nlohmann::json& params);
  void OnNetworkEvent(std::string_view method, const nlohmann::json& params);
  bool IsMainFrame(const nlohmann::json& params, const char* key = "frameId") const;
  bool IsIgnored(const std::string& url) const {
    return !ignoredUrl_.empty() && url == ignoredUrl_;
  }

  DevToolsClient& client_;
  std::string sessionId_;
  std::string mainFrameId_;
  DebugFlag debug_;
  ShellSignalHandler onShellSignal_;
  std::function<void(const std::string& command)> onPress_;
  std::size_t maxMessageBytes_;
  ExecutionContextOrigins contexts_;
  LoadTracker loads_;
  // The live main-world script contexts of the top frame: the page's own
  // scripts, not the shell's isolated world.
  std::set<int> topFrameContexts_;
  bool tracking_ = false;
  std::string ignoredUrl_;
  std::string blankPageUrl_;
};

}  // namespace velmora::webview
