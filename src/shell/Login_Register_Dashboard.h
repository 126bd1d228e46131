#pragma once

#include "engine/Component.h"
#include "engine/Ref.h"
#include "engine/ScreenObject.h"
#include "webview/WebView.h"

namespace velmora::shell {

// The dashboard's screen controller: has WebViewManager load the bundle's
// index page into the scene's hidden web view and, 2 s after the web view has
// initialised, reveals it and unloads every other scene. Enabled by
// SceneControl 0.1 s after the scene's first frame. Main thread only.
class Login_Register_Dashboard : public velmora::engine::Component {
 public:
  Login_Register_Dashboard();

  // The dashboard's camera, inactive until the reveal.
  velmora::engine::Ref<velmora::engine::ScreenObject> Camera_Obj;
  // The scene's web view, on an object that is inactive until loading starts.
  velmora::engine::Ref<velmora::webview::WebView> webView;

  // The reveal.
  void StartScene();

 protected:
  void OnFirstFrame() override;
};

}  // namespace velmora::shell
