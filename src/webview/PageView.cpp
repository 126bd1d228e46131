/*
 * Puts the argument and disposal checks in front of the implementation's virtual calls, so a
 * subclass gets work only while the view is live. Disposal drops a call silently, except for a
 * screenshot, whose callback still has to hear a failure.
 */
#include "webview/PageView.h"

#include <utility>

namespace velmora::webview {

void PageView::ReportLoadProgress(const LoadProgressEvent& event) {
  if (event.kind == LoadProgressKind::Started) ++navigations_;
  LoadProgressChanged.Emit(event);
}

void PageView::RunScript(const std::string& script) {
  if (disposed_ || script.empty()) return;
  RunScriptImpl(script);
}

void PageView::LoadUrl(const std::string& url) {
  if (disposed_) return;
  LoadUrlImpl(url.empty() ? std::string("about:blank") : url);
}

void PageView::ReloadIgnoringCache() {
  if (disposed_) return;
  ReloadIgnoringCacheImpl();
}

void PageView::Screenshot(const std::filesystem::path& path, ScreenshotDone done) {
  // Calling an empty std::function throws, so a no-op stands in and the later paths can call it
  // unconditionally.
  if (!done) done = [](const engine::Result&) {};
  if (disposed_) {
    done(engine::Result::Failure("web view", "the page view is disposed"));
    return;
  }
  ScreenshotImpl(path, std::move(done));
}

void PageView::ScreenshotImpl(const std::filesystem::path& /*path*/, ScreenshotDone done) {
  done(engine::Result::Failure("web view", "screenshots are not supported by this web view"));
}

}  // namespace velmora::webview
