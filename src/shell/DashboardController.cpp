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
  RegisterOperation("RevealDashboard", [this] { RevealDashboard(); });
}

void DashboardController::OnFirstFrame() {
  auto& host = *PageHost::Instance;
  host.action = JoinHandler();
  host.LoadIndex(*webView, [self = engine::Ref<DashboardController>(this)] {
    if (self) self->Schedule("RevealDashboard", kRevealDelay);
  });
  if (trial) {
    // The restored bundle's index, as the page's own "Refresh" loads it.
    trial->Watch(*webView, [page = engine::Ref<PageHost>(&host)] {
      if (page && page->Page() != nullptr) page->Page()->LoadUrl(page->uri);
    });
  }
}

void DashboardController::RevealDashboard() {
  engine::CheckMainThread();
  if (camera) camera->SetActive(true);
  if (webView) webView->SetVisible(true);
  auto& runtime = GetRuntime();
  std::vector<std::string> others;
  for (size_t i = 0; i < runtime.SceneCount(); ++i) {
    const std::string& name = runtime.SceneAt(i).Name();
    if (name != core::ShellConstants::Scene::Dashboard) others.push_back(name);
  }
  for (const auto& name : others)
    StartRoutine(core::ShellConstants::Scene::UnloadSceneInBackground(name));
}

}  // namespace velmora::shell
