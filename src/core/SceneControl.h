#pragma once

#include "engine/Component.h"
#include "engine/Ref.h"

namespace velmora::core {

// Starts the dashboard's screen controller 0.1 s after the scene's first frame.
class SceneControl : public velmora::engine::Component {
 public:
  SceneControl();

  // The dashboard's controller, disabled in the scene until Start002.
  velmora::engine::Ref<velmora::engine::Component> login_Register_Dashboard;

  void Start002();
  // Unloads the first scene in the background, without waiting.
  void UnLoadScene();

 protected:
  void OnFirstFrame() override;
};

}  // namespace velmora::core
