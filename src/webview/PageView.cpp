#include "webview/PageView.h"

#include <utility>

namespace velmora::webview {

void PageView::RunScript(const std::string& script) {
  if (disposed_ || script.empty()) return;
  RunScriptImpl(script);
}

void PageView::LoadUrl(const std::string& url) {
  if (disposed_) return;
  LoadUrlImpl(url.empty() ? std::string("about:blank") : url);
}

void PageView::Screenshot(const std::filesystem::path& path, ScreenshotDone done) {
  if (!done) done = [](bool, const std::string&) {};
  if (disposed_) {
    done(false, "the page view is disposed");
    return;
  }
  ScreenshotImpl(path, std::move(done));
}

void PageView::ScreenshotImpl(const std::filesystem::path& /*path*/, ScreenshotDone done) {
  done(false, "screenshots are not supported by this web view");
}

}  // namespace velmora::webview
