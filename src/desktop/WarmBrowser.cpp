#include "desktop/WarmBrowser.h"

#include <string>
#include <utility>

#include "engine/Component.h"
#include "engine/MainThread.h"

namespace velmora::desktop {

namespace engine = velmora::engine;
namespace webview = velmora::webview;

// Shared with the starter and the view's browser-ended event, which may
// outlive this.
struct WarmBrowser::Shared {
  engine::Ref<engine::ScreenObject> object;
  engine::Ref<webview::WebView> view;
  bool exited = false;
  bool adopted = false;
  bool warmedUp = false;
};

class WarmBrowser::Starter : public engine::Component {
 public:
  static void WarmUpAudio(Shared& state) {
    // An adopted view may already be on its way to the bundle's page.
    if (state.warmedUp || state.adopted || state.exited || !state.view) return;
    webview::PageView* page = state.view->Page();
    if (page == nullptr || state.view->InitialUrl() != kBlankPage || page->Url() != kBlankPage)
      return;
    state.warmedUp = true;
    page->RunScript(kAudioWarmUp);
  }

  // Once the blank page has loaded, so the script runs in its document.
  static void WarmUpOnLoad(const std::shared_ptr<Shared>& state) {
    webview::PageView* page = state->view ? state->view->Page() : nullptr;
    if (page == nullptr) return;
    page->LoadProgressChanged.Subscribe([state](const webview::LoadProgressEvent& event) {
      if (event.kind == webview::LoadProgressKind::Finished && event.url == kBlankPage)
        WarmUpAudio(*state);
    });
  }

  Starter(std::shared_ptr<Shared> state, MakeView make)
      : shared_(std::move(state)), make_(std::move(make)) {}

 protected:
  void OnFirstFrame() override {
    // Inactive while the view is added, so it reads its settings once set.
    auto& object = Object();
    object.SetActive(false);
    webview::WebView& view = make_(object);
    view.SetVisible(false);
    view.SetInitialUrl(kBlankPage);
    object.SetActive(true);
    shared_->view = &view;
    view.BrowserExited.Subscribe([state = shared_](const std::string&) { state->exited = true; });
    view.Initialized.Subscribe([state = shared_] { WarmUpOnLoad(state); });
  }

 private:
  std::shared_ptr<Shared> shared_;
  MakeView make_;
};

void WarmBrowser::Start(engine::Scene& scene, MakeView make) {
  engine::CheckMainThread();
  if (shared_) return;
  shared_ = std::make_shared<Shared>();
  auto& object = scene.CreateObject(kObjectName);
  object.MarkSurvivesSceneChanges();
  object.AddComponent<Starter>(shared_, std::move(make));
  shared_->object = &object;
}

webview::WebView* WarmBrowser::Adopt() {
  engine::CheckMainThread();
  if (!shared_) return nullptr;
  const auto state = std::exchange(shared_, nullptr);
  state->adopted = true;
  webview::WebView* view = state->view.get();
  if (view != nullptr && !state->exited) return view;
  if (state->object) state->object->Destroy();
  return nullptr;
}

}  // namespace velmora::desktop
