#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "engine/Ref.h"
#include "webview/PageView.h"
#include "webview/WebView.h"

namespace velmora::engine {
class Runtime;
}

namespace velmora::demo {

// Follows the shell's web view for the demo, on the main thread. Each time a
// document finishes loading or posts a message, it runs the hand-over script
// in it: only the top frame of a document of the shell's own origin (the
// origin of the first page the shell hands the web view) takes the run's secret, as the
// function `VELMORA_DEMO.report(step, shows)`, which POSTs the step with the
// secret to the demo backend, followed by the event "velmora-demo-ready" on
// window. The secret is in no URL, and the script checks the origin in the
// document it runs in, so a document that replaced the shell's own in the
// meantime gets nothing. It also tells whoever asks of the first page's load:
// finished or failed.
class WalkThroughPages {
 public:
  struct Events {
    // The first page finished loading (the page view shows it).
    std::function<void(webview::PageView& page, const std::string& url)> firstPageLoaded;
    // The first page failed to load, with why.
    std::function<void(const webview::LoadFailure& failure)> firstPageFailed;
  };

  WalkThroughPages(std::string secret, std::string backendUrl, Events events);

  // Call every frame: hooks the page of the runtime's web view when it is a
  // new one.
  void Follow(engine::Runtime& runtime);
  // Whether Follow has nothing to do: the web view, and its page, are hooked.
  // A new view or page comes only in a frame with work of its own.
  bool Following(const engine::Runtime& runtime) const;

  static std::string HandoverScript(const std::string& secret, const std::string& ownOrigin,
                                    const std::string& backendUrl);

 private:
  void Hook(webview::WebView& view, webview::PageView& page);
  void HandOver();
  // The first page is the first one the shell hands the view: a view
  // started earlier waits on a page of no origin until then.
  void TakeFirstUrl();

  std::string secret_;
  std::string backendUrl_;
  Events events_;
  engine::Ref<webview::WebView> watched_;  // whose Initialized is heard
  engine::Ref<webview::WebView> view_;     // whose page is hooked
  webview::PageView* page_ = nullptr;
  std::string firstUrl_;
  std::string ownOrigin_ = "null";
  bool firstPageSettled_ = false;
};

}  // namespace velmora::demo
