/*
 * Keeps the view's visibility and announces its start and its browser's end to subscribers and
 * awaiters.
 */
#include "webview/WebView.h"

namespace velmora::webview {

void WebView::SetVisible(bool visible) {
  visible_ = visible;
  SetVisibleImpl(visible);
}

std::shared_ptr<engine::AsyncOperation> WebView::WaitUntilInitialized() { return initialized_; }

void WebView::MarkInitialized(PageView* page) {
  // A second call changes nothing, not even the page, so subscribers and awaiters are told once.
  if (initializedFlag_) return;
  initializedFlag_ = true;
  page_ = page;
  Initialized.Emit();
  initialized_->Complete();
}

void WebView::MarkBrowserExited(const std::string& reason) { BrowserExited.Emit(reason); }

}  // namespace velmora::webview
