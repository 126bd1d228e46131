/*
 * Keeps an overlay in the active Chromium view's document in step with what the terminal presenter
 * shows. Each late frame Present finds the view and its page, subscribes to whichever is new, and
 * sends a script only when the state differs from drawn_, the copy last sent. Page load events
 * clear drawn_ so that the next frame draws afresh, and button presses travel back through Press
 * to the source.
 */
#include "desktop/WindowPresenter.h"

#include "engine/Log.h"
#include "engine/MainThread.h"
#include "engine/Runtime.h"
#include "webview/ChromiumWebView.h"
#include "webview/NativeOverlay.h"

namespace velmora::desktop {

namespace engine = velmora::engine;
namespace webview = velmora::webview;

namespace {

bool HasButton(const nlohmann::json& state, const std::string& command) {
  // A const json does not add missing keys on operator[], so the state must hold "screens" and
  // each screen "buttons".
  for (const auto& screen : state["screens"]) {
    for (const auto& button : screen["buttons"]) {
      if (button.value("command", "") == command) return true;
    }
  }
  return false;
}

}  // namespace

void WindowPresenter::SetSource(engine::Ref<TerminalPresenter> source) {
  engine::CheckMainThread();
  source_ = source;
}

void WindowPresenter::OnLateFrame() { Present(); }

void WindowPresenter::Follow(webview::ChromiumWebView& view) {
  view_ = &view;
  // Forgetting the page makes Present subscribe to the new view's page even if its address equals
  // the old one's.
  page_ = nullptr;
  std::weak_ptr<WindowPresenter*> alive = alive_;
  view.ButtonPressed.Subscribe([alive](const std::string& command) {
    if (auto self = alive.lock()) (*self)->Press(command);
  });
}

void WindowPresenter::Present() {
  engine::CheckMainThread();
  if (!source_) return;
  auto* view = GetRuntime().FindFirstActive<webview::ChromiumWebView>();
  if (view == nullptr) return;
  if (!view_ || view_.get() != view) Follow(*view);
  webview::ChromiumPageView* page = view->ChromiumPage();
  if (page == nullptr || page->IsDisposed()) return;
  if (page != page_) {
    page_ = page;
    drawn_ =
        nlohmann::json{{"screens", nlohmann::json::array()}, {"lines", nlohmann::json::array()}};
    // A new document starts without the overlay: drawn again once it is there.
    std::weak_ptr<WindowPresenter*> alive = alive_;
    page->LoadProgressChanged.Subscribe([alive](const webview::LoadProgressEvent& event) {
      if (event.kind == webview::LoadProgressKind::Updated) return;
      if (auto self = alive.lock()) (*self)->drawn_.reset();
    });
  }
  nlohmann::json state = source_->ShownNow();
  // Looked at every frame: compared as it is, not written out, while the same.
  if (drawn_ && state == *drawn_) return;
  const bool nothing = state.at("screens").empty() && state.at("lines").empty();
  const bool fresh = !drawn_;
  drawn_ = std::move(state);
  // A new document has no overlay to take away.
  if (fresh && nothing) return;
  page->RunShellWorldScript(webview::NativeOverlay::Script(*drawn_));
}

void WindowPresenter::Press(const std::string& command) {
  if (!source_) return;
  // The overlay can lag behind the source, so the command is checked against what shows now, not
  // against drawn_.
  if (!HasButton(source_->ShownNow(), command)) {
    engine::Log::Warning("window: the " + command + " button is not showing");
    return;
  }
  source_->Command(command);
}

}  // namespace velmora::desktop
