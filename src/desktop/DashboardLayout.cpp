/*
 * Builds the dashboard's objects in a scene and returns plain pointers to them. The root with its
 * components comes first, then the web view, made through addWebView or adopted, then the camera;
 * the controller is given the trial, the view and the camera as each becomes available.
 */
#include "desktop/DashboardLayout.h"

#include "core/DashboardStarter.h"
#include "engine/AudioListener.h"
#include "engine/EventSystem.h"
#include "engine/MainThread.h"
#include "shell/BundleTrial.h"
#include "shell/DashboardController.h"
#include "shell/PageHost.h"
#include "webview/WebView.h"

namespace velmora::desktop {

namespace engine = velmora::engine;
namespace webview = velmora::webview;

DashboardLayout DashboardLayout::Build(engine::Scene& scene, const AddWebView& addWebView,
                                       webview::WebView* adopted) {
  engine::CheckMainThread();
  DashboardLayout layout;
  auto& root = scene.CreateObject("Dashboard");
  layout.root = &root;
  root.AddComponent<engine::EventSystem>();
  root.AddComponent<engine::AudioListener>();
  layout.starter = &root.AddComponent<core::DashboardStarter>();
  layout.controller = &root.AddComponent<shell::DashboardController>();
  // Disabled at once, since its trial, web view and camera are set only further down.
  layout.controller->SetEnabled(false);
  layout.starter->dashboardController = layout.controller;
  layout.pageHost = &root.AddComponent<shell::PageHost>();
  layout.trial = &root.AddComponent<shell::BundleTrial>();
  layout.controller->trial = layout.trial;

  // An adopted view stays as it is: addWebView is not called and its object's active state is not
  // touched.
  if (adopted != nullptr) {
    layout.viewObject = &adopted->Object();
    layout.view = adopted;
  } else {
    // Hidden until the web shell starts loading; the browser starts then.
    auto& viewObject = scene.CreateObject("WebView");
    // Set before addWebView runs, so the view is added to an object that is already inactive.
    viewObject.SetActive(false);
    layout.viewObject = &viewObject;
    layout.view = &addWebView(viewObject);
  }
  layout.controller->webView = layout.view;

  auto& camera = scene.CreateObject("Main Camera");
  camera.SetActive(false);
  layout.camera = &camera;
  layout.controller->camera = &camera;
  return layout;
}

}  // namespace velmora::desktop
