#pragma once

#include <cstdint>
#include <filesystem>

#include "engine/Component.h"
#include "engine/Ref.h"
#include "webview/WebView.h"

namespace velmora::desktop {

// Writes a PNG of the page to `path` each time a page load finishes (the
// `--screenshot` option). It runs in its hooks, on the main thread (the runtime checks it); a
// failed capture is logged.
class ScreenshotOnLoad : public velmora::engine::Component {
 public:
  std::filesystem::path path;
  velmora::engine::Ref<velmora::webview::WebView> webView;

  // Looks for the page view every frame until it is hooked.
  double NextFrameWork() const override {
    return hooked_ != nullptr ? velmora::engine::kNoWorkDue : velmora::engine::kWorkNextFrame;
  }

 protected:
  void OnFrame() override;
  void OnDestroyed() override;

 private:
  velmora::webview::PageView* hooked_ = nullptr;
  std::uint64_t hookId_ = 0;
};

}  // namespace velmora::desktop
