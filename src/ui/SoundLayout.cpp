#include "ui/SoundLayout.h"

#include "engine/MainThread.h"
#include "ui/SoundManager.h"

namespace velmora::ui {

namespace engine = velmora::engine;

SoundLayout SoundLayout::Build(engine::ScreenObject& root) {
  engine::CheckMainThread();
  SoundLayout layout;
  auto& manager = root.AddComponent<SoundManager>();
  layout.manager = &manager;
  layout.click = &root.CreateChild("Click").AddComponent<engine::AudioSource>("click");
  layout.error = &root.CreateChild("Error").AddComponent<engine::AudioSource>("error");
  layout.alert = &root.CreateChild("Pop").AddComponent<engine::AudioSource>("alert");
  manager.clickSource = layout.click;
  manager.errorSource = layout.error;
  manager.alertSource = layout.alert;
  return layout;
}

}  // namespace velmora::ui
