#pragma once

#include <functional>

#include "engine/Scene.h"
#include "engine/ScreenObject.h"

namespace velmora::core {
class DashboardStarter;
}

namespace velmora::shell {
class BundleTrial;
class DashboardController;
class PageHost;
}  // namespace velmora::shell

namespace velmora::webview {
class WebView;
}

namespace velmora::desktop {

// The dashboard's screens as the shell lays them out, the one builder the
// dashboard scene and the fixtures use: "Dashboard" with the event system,
// the audio listener, DashboardStarter, the disabled DashboardController,
// PageHost and BundleTrial, in that order; the hidden "WebView" object carrying the view that
// `addWebView` adds; the hidden "Main Camera". Every field of the controller
// and the starter is wired. The local server is not part of it: whoever
// builds the scene makes sure one runs. With `adopted` (a view started
// earlier, on an object of its own), no "WebView" object is created and that
// view is the layout's. Checks it runs on the main thread.
struct DashboardLayout {
  using AddWebView = std::function<velmora::webview::WebView&(velmora::engine::ScreenObject&)>;

  velmora::engine::ScreenObject* root = nullptr;
  core::DashboardStarter* starter = nullptr;
  shell::DashboardController* controller = nullptr;
  shell::PageHost* pageHost = nullptr;
  shell::BundleTrial* trial = nullptr;
  velmora::engine::ScreenObject* viewObject = nullptr;
  velmora::webview::WebView* view = nullptr;
  velmora::engine::ScreenObject* camera = nullptr;

  static DashboardLayout Build(velmora::engine::Scene& scene, const AddWebView& addWebView,
                               velmora::webview::WebView* adopted = nullptr);
};

}  // namespace velmora::desktop
