#include "ui/GameManagerLayout.h"

#include "core/GameManager.h"
#include "engine/MainThread.h"

namespace velmora::ui {

GameManagerLayout GameManagerLayout::Build(velmora::engine::ScreenObject& root) {
  engine::CheckMainThread();
  GameManagerLayout layout;
  layout.manager = &root.AddComponent<core::GameManager>();
  layout.alert = AlertLayout::Build(root);
  layout.manager->alertObject = layout.alert.object;
  layout.sounds = SoundLayout::Build(root);
  return layout;
}

}  // namespace velmora::ui
