#pragma once

#include <string>
#include <vector>

#include "webview/PageView.h"
#include "webview/WebView.h"

namespace velmora::webview {

// The page side of FakeWebView: records what the shell asks of the page and
// lets a test play the page's part.
class FakePageView : public PageView {
 public:
  bool IsInitialized() const override { return initialized_; }
  void SetInitialized(bool initialized) { initialized_ = initialized; }
  std::string Url() const override { return url_; }
  bool SupportsNativeZoom() const override { return true; }
  void SetNativeZoom(bool enabled) override { nativeZoom_ = enabled; }
  bool NativeZoom() const { return nativeZoom_; }

  // Every script run in the page, in order; ClearScripts() forgets them.
  const std::vector<std::string>& Scripts() const { return scripts_; }
  void ClearScripts() { scripts_.clear(); }
  // Every URL handed to LoadUrl, in order.
  const std::vector<std::string>& LoadedUrls() const { return loads_; }
  // How many times ReloadIgnoringCache was called.
  int CacheIgnoringReloads() const { return cacheIgnoringReloads_; }

  // The page's part. Origins default to the origin of the current URL.
  void PostMessage(const std::string& text, const std::string& origin);
  void StartLoad(const std::string& url);
  void FinishLoad();
  void FailLoad(const std::string& error, int httpStatus = 0);
  void LogConsole(const std::string& level, const std::string& text);
  // A script of the page's top frame threw `text` and nothing caught it.
  void ThrowException(const std::string& text, bool promiseRejection = false);
  void Dispose() { MarkDisposed(); }

 protected:
  void RunScriptImpl(const std::string& script) override { scripts_.push_back(script); }
  void LoadUrlImpl(const std::string& url) override;
  void ReloadIgnoringCacheImpl() override { ++cacheIgnoringReloads_; }

 private:
  bool initialized_ = true;
  bool nativeZoom_ = true;
  std::string url_;
  std::vector<std::string> scripts_;
  std::vector<std::string> loads_;
  int cacheIgnoringReloads_ = 0;
};

// A web view for tests. When it first becomes active it "starts" and its page
// begins loading the initial URL; nothing else happens until the test calls
// Initialize() (or InitializeWithoutPage()), FinishLoad() and the like on it or
// its page. Page() is the FakePageView once initialised.
class FakeWebView : public WebView {
 public:
  bool Started() const { return started_; }
  void Initialize() { MarkInitialized(&page_); }
  void InitializeWithoutPage() { MarkInitialized(nullptr); }
  void ExitBrowser(const std::string& reason);

  // The page view, reachable before initialisation so a test can prepare it.
  FakePageView& FakePage() { return page_; }

 protected:
  void OnEnabled() override;

 private:
  bool started_ = false;
  FakePageView page_;
};

}  // namespace velmora::webview
