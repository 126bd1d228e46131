#pragma once

#include <memory>
#include <string>

#include "engine/AsyncOperation.h"
#include "engine/Component.h"
#include "webview/PageView.h"
#include "webview/Signal.h"

namespace velmora::webview {

// The embedded web view component. Its settings are read when the component
// first becomes active in a loaded scene (its object active and the component
// enabled); then the implementation starts, loads the initial URL by itself
// and, once the page side is ready, initialises: Page() becomes set, the
// Initialized event fires and the operation of WaitUntilInitialized()
// completes, in that order, on the main thread.
//
// If the browser behind it ends (crash, killed), the page view is disposed and
// BrowserExited fires; the host may then create a new web view.
class WebView : public engine::Component {
 public:
  // The page a view waits on before it is handed one of the shell's; its
  // loads are none of the shell's.
  static constexpr const char* kBlankPage = "about:blank";

  bool Visible() const { return visible_; }
  void SetVisible(bool visible);

  bool RemoteDebuggingEnabled() const { return remoteDebugging_; }
  void SetRemoteDebuggingEnabled(bool enabled) { remoteDebugging_ = enabled; }
  const std::string& InitialUrl() const { return initialUrl_; }
  void SetInitialUrl(std::string url) { initialUrl_ = std::move(url); }
  bool LogConsoleMessages() const { return logConsole_; }
  void SetLogConsoleMessages(bool enabled) { logConsole_ = enabled; }

  bool IsInitialized() const { return initializedFlag_; }
  // Empty until the web view has initialised (and empty if it initialised
  // without a page side, which the host treats as a failure).
  PageView* Page() const { return page_; }
  // Completes once the web view has initialised (at once if it already has).
  std::shared_ptr<engine::AsyncOperation> WaitUntilInitialized();

  Signal<> Initialized{"initialised"};
  Signal<const std::string&> BrowserExited{"browser exited"};  // carries the reason

 protected:
  // For implementations, on the main thread: publish the page view (owned by
  // the implementation, alive until the component is destroyed), then tell
  // the subscribers and awaiters.
  void MarkInitialized(PageView* page);
  // For implementations: the browser is gone.
  void MarkBrowserExited(const std::string& reason);
  virtual void SetVisibleImpl(bool /*visible*/) {}

 private:
  bool visible_ = true;
  bool remoteDebugging_ = false;
  bool logConsole_ = false;
  std::string initialUrl_;
  PageView* page_ = nullptr;
  bool initializedFlag_ = false;
  std::shared_ptr<engine::AsyncOperation> initialized_ = std::make_shared<engine::AsyncOperation>();
};

}  // namespace velmora::webview
