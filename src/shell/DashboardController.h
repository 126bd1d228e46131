#pragma once

#include "engine/Component.h"
#include "engine/Ref.h"
#include "engine/ScreenObject.h"
#include "webview/WebView.h"

namespace velmora::shell {

// The dashboard's screen controller: has PageHost load the bundle's
// index page into the scene's hidden web view and, 2 s after the web view has
// initialised, reveals it and unloads every other scene. Enabled by
// DashboardStarter 0.1 s after the scene's first frame. Checks it runs on the main thread.
class DashboardController : public velmora::engine::Component {
 public:
  DashboardController();

  // The dashboard's camera, inactive until the reveal.
  velmora::engine::Ref<velmora::engine::ScreenObject> camera;
  // The scene's web view, on an object that is inactive until loading starts.
  velmora::engine::Ref<velmora::webview::WebView> webView;

  // The reveal.
  void RevealDashboard();

 protected:
  void OnFirstFrame() override;
};

}  // namespace velmora::shell
