#include "webview/PageView.h"

namespace velmora::webview {

void PageView::RunScript(const std::string& script) {
  if (disposed_ || script.empty()) return;
  RunScript_impl(script);
}

void PageView::LoadUrl(const std::string& url) {
  if (disposed_) return;
  LoadUrl_impl(url.empty() ? std::string("about:blank") : url);
}

}  // namespace velmora::webview
