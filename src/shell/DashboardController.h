#pragma once

#include "engine/Component.h"
#include "engine/Ref.h"
#include "engine/ScreenObject.h"
#include "webview/WebView.h"

namespace velmora::shell {

class BundleTrial;

// The dashboard's screen controller: has PageHost load the bundle's
// index page into the scene's hidden web view and, 2 s after the web view has
// initialised, reveals it and unloads every other scene. The first load of
// the index page after a bundle update is watched by BundleTrial. Enabled by
// DashboardStarter 0.1 s after the scene's first frame. Checks it runs on the main thread.
class DashboardController : public velmora::engine::Component {
 public:
  DashboardController();

  // The dashboard's camera, inactive until the reveal.
  velmora::engine::Ref<velmora::engine::ScreenObject> camera;
  // The scene's web view, on an object that is inactive until loading starts.
  velmora::engine::Ref<velmora::webview::WebView> webView;
  // Watches the index page's first load after a bundle update; may be unset.
  velmora::engine::Ref<BundleTrial> trial;

  // The reveal.
  void RevealDashboard();

 protected:
  void OnFirstFrame() override;
};

}  // namespace velmora::shell
