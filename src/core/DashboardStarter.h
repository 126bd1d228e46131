#pragma once

#include "engine/Component.h"
#include "engine/Ref.h"

namespace velmora::core {

// Starts the dashboard's screen controller 0.1 s after the scene's first frame.
class DashboardStarter : public velmora::engine::Component {
 public:
  DashboardStarter();

  // The dashboard's controller, disabled in the scene until StartDashboard.
  velmora::engine::Ref<velmora::engine::Component> dashboardController;

  void StartDashboard();
  // Unloads the first scene in the background, without waiting.
  void UnloadFirstScene();

 protected:
  void OnFirstFrame() override;
};

}  // namespace velmora::core
