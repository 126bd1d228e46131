#include "core/SceneControl.h"

#include "core/YmConstants.h"
#include "engine/Runtime.h"

namespace velmora::core {

SceneControl::SceneControl() {
  // The name must match the one OnFirstFrame passes to Schedule.
  RegisterOperation("Start002", [this] { Start002(); });
}

void SceneControl::OnFirstFrame() { Schedule("Start002", 0.1); }

void SceneControl::Start002() {
  if (login_Register_Dashboard) login_Register_Dashboard->SetEnabled(true);
}

void SceneControl::UnLoadScene() { GetRuntime().UnloadSceneAsync(YmConstants::Scene::Splash); }

}  // namespace velmora::core
