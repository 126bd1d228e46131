#pragma once

#include <functional>
#include <memory>

#include "engine/Ref.h"
#include "engine/Scene.h"
#include "engine/ScreenObject.h"
#include "webview/WebView.h"

namespace velmora::desktop {

// The dashboard's web view started ahead of the dashboard: at the splash's
// first frame, on `kBlankPage`, on an object that survives the scene change,
// so that the browser's start and its first page run under the splash. The
// dashboard adopts it once and only navigates it. A view whose browser ended
// before the dashboard came is not adopted (its object is destroyed): the
// dashboard then starts one as it would without a warm browser, so a browser
// that cannot start is reported where it always was.
//
// Once the blank page has loaded, and only while the view is still on it and
// not adopted, the blank page opens and closes an audio output
// (`kAudioWarmUp`): the browser starts its audio service on the first use of
// one, and the bundle's page, which plays sound, would otherwise wait for that
// start before its load event. The bundle's page itself is never given it.
// Main thread only.
class WarmBrowser {
 public:
  using MakeView = std::function<velmora::webview::WebView&(velmora::engine::ScreenObject&)>;

  static constexpr const char* kBlankPage = velmora::webview::WebView::kBlankPage;
  static constexpr const char* kObjectName = "WebView";
  // Run in the blank page: opens an audio output and closes it again, and
  // throws nowhere, also in a browser without audio.
  static constexpr const char* kAudioWarmUp =
      "(() => { try { new AudioContext().close().catch(() => {}); } catch (error) {} })();";

  // Creates the surviving object; at its first frame (when the scene's other
  // objects, the local server among them, exist) `make` adds the view, which
  // is set hidden on the blank page and starts its browser at once.
  void Start(velmora::engine::Scene& scene, MakeView make);
  // The started view, handed out once; null when none was started (also
  // when its first frame has not come yet), when it was already adopted or
  // when its browser ended. A view not handed out is destroyed.
  velmora::webview::WebView* Adopt();

 private:
  struct Shared;
  class Starter;
  std::shared_ptr<Shared> shared_;
};

}  // namespace velmora::desktop
