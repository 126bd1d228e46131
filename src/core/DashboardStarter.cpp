#include "core/DashboardStarter.h"

#include "core/ShellConstants.h"
#include "engine/Runtime.h"

namespace velmora::core {

DashboardStarter::DashboardStarter() {
  RegisterOperation("StartDashboard", [this] { StartDashboard(); });
}

void DashboardStarter::OnFirstFrame() { Schedule("StartDashboard", 0.1); }

void DashboardStarter::StartDashboard() {
  if (dashboardController) dashboardController->SetEnabled(true);
}

void DashboardStarter::UnloadFirstScene() {
  GetRuntime().UnloadSceneAsync(ShellConstants::Scene::Splash);
}

}  // namespace velmora::core
