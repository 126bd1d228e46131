/*
 * Brings up the index page in the scene's web view, then clears the other scenes away.
 * OnFirstFrame gives PageHost its join handler and a callback, and that callback schedules the
 * operation the constructor registered by name, which runs RevealDashboard. When a trial is set,
 * it watches the same page load and gets the function that loads the index again after a rollback.
 */
#include "shell/DashboardController.h"

#include <functional>
#include <string>
#include <vector>

#include "core/ShellConstants.h"
#include "engine/MainThread.h"
#include "engine/Runtime.h"
#include "engine/Scene.h"
#include "shell/BundleTrial.h"
#include "shell/PageHost.h"

namespace velmora::shell {

namespace engine = velmora::engine;

namespace {

constexpr double kRevealDelay = 2.0;

// The join handler: the dashboard does nothing when the page joins a table.
const std::function<void(bool)>& JoinHandler() {
  static const std::function<void(bool)> handler = [](bool) {};
  return handler;
}

}  // namespace

DashboardController::DashboardController() {
  engine::CheckMainThread();
  // The name must stay the same as the one OnFirstFrame schedules.
  RegisterOperation("RevealDashboard", [this] { RevealDashboard(); });
}

void DashboardController::OnFirstFrame() {
  auto& host = *PageHost::Instance;
  host.action = JoinHandler();
  host.LoadIndex(*webView, [self = engine::Ref<DashboardController>(this)] {
    if (self) self->Schedule("RevealDashboard", kRevealDelay);
  });
  if (trial) {
    // The restored bundle's index; the browser's copies are the rejected
    // bundle's, so it asks for every file again.
    trial->Watch(*webView, [host = engine::Ref<PageHost>(&host)] {
      webview::PageView* page = host ? host->Page() : nullptr;
      if (page == nullptr) return;
      // A reload repeats whatever address the page is at, so it serves only when that is the
      // index; from another address the page has to be sent there.
      if (page->Url() == host->uri) {
        page->ReloadIgnoringCache();
      } else {
        page->LoadUrl(host->uri);
      }
    });
  }
}

void DashboardController::RevealDashboard() {
  engine::CheckMainThread();
  if (camera) camera->SetActive(true);
  if (webView) webView->SetVisible(true);
  auto& runtime = GetRuntime();
  // The names are copied first and the unloads started after the loop, so a scene that leaves
  // cannot shift the indexes being walked.
  std::vector<std::string> others;
  for (size_t i = 0; i < runtime.SceneCount(); ++i) {
    const std::string& name = runtime.SceneAt(i).Name();
    if (name != core::ShellConstants::Scene::Dashboard) others.push_back(name);
  }
  for (const auto& name : others)
    StartRoutine(core::ShellConstants::Scene::UnloadSceneInBackground(name));
}

}  // namespace velmora::shell
