#pragma once

#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "desktop/TerminalPresenter.h"
#include "engine/Component.h"
#include "engine/Ref.h"

namespace velmora::webview {
class ChromiumPageView;
class ChromiumWebView;
}  // namespace velmora::webview

namespace velmora::desktop {

// Shows the native screens the terminal presenter shows in the window too:
// each frame where what is shown changed (or a new document came), it draws
// them over the active Chromium web view's document (webview::NativeOverlay),
// and removes them when nothing native shows. A click on one of its buttons
// goes the way the typed answer goes (TerminalPresenter::Command), only for
// a button shown at that moment. Main thread only.
class WindowPresenter : public velmora::engine::Component {
 public:
  void SetSource(velmora::engine::Ref<TerminalPresenter> source);
  // Draws what changed; also run by the component once per frame.
  void Present();
  // What it draws changes only in frames with work of their own.
  double NextFrameWork() const override { return velmora::engine::kNoWorkDue; }

 protected:
  void OnLateFrame() override;

 private:
  void Follow(velmora::webview::ChromiumWebView& view);
  void Press(const std::string& command);

  velmora::engine::Ref<TerminalPresenter> source_;
  // Empty once that view is destroyed, so a new view is always followed.
  velmora::engine::Ref<velmora::webview::ChromiumWebView> view_;
  velmora::webview::ChromiumPageView* page_ = nullptr;
  // The state last drawn into the page's document; none after a load.
  std::optional<nlohmann::json> drawn_;
  // Handlers on the view hold a weak reference and do nothing once this goes.
  std::shared_ptr<WindowPresenter*> alive_ = std::make_shared<WindowPresenter*>(this);
};

}  // namespace velmora::desktop
