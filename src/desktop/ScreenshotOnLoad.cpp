#include "desktop/ScreenshotOnLoad.h"

#include "desktop/WarmBrowser.h"
#include "engine/Log.h"

namespace velmora::desktop {

namespace webview = velmora::webview;

void ScreenshotOnLoad::OnFrame() {
  // The page view appears when the web view initialises; hooked once.
  if (hooked_ != nullptr || !webView || webView->Page() == nullptr) return;
  hooked_ = webView->Page();
  hookId_ = hooked_->LoadProgressChanged.Subscribe(
      [self = velmora::engine::Ref<ScreenshotOnLoad>(this)](const webview::LoadProgressEvent& e) {
        if (!self || e.kind != webview::LoadProgressKind::Finished || !self->webView) return;
        // The blank page the browser waits on before the dashboard is no page of the shell's.
        if (e.url == WarmBrowser::kBlankPage) return;
        auto* page = self->webView->Page();
        if (page == nullptr || page->IsDisposed()) return;
        const auto target = self->path;
        page->Screenshot(target, [target](const velmora::engine::Result& written) {
          if (!written) {
            velmora::engine::Log::Warning("The screenshot " + target.string() +
                                          " was not written: " + written.Message());
          }
        });
      });
}

void ScreenshotOnLoad::OnDestroyed() {
  if (hooked_ != nullptr && webView && webView->Page() == hooked_) {
    hooked_->LoadProgressChanged.Unsubscribe(hookId_);
  }
  hooked_ = nullptr;
}

}  // namespace velmora::desktop
