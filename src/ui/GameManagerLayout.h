#pragma once

#include "engine/ScreenObject.h"
#include "ui/AlertLayout.h"
#include "ui/SoundLayout.h"

namespace velmora::core {
class GameManager;
}

namespace velmora::ui {

// The process-wide state's object as the shell lays it out, the one builder
// every first scene and fixture uses: GameManager on `root`, the alert box
// under it (AlertLayout, wired as GameManager's alert object) and the
// interface sounds (SoundLayout). GameManager is the first component of
// `root`, so it is created before anything that reads it. Checks it runs on the main thread.
struct GameManagerLayout {
  core::GameManager* manager = nullptr;
  AlertLayout alert;
  SoundLayout sounds;

  static GameManagerLayout Build(velmora::engine::ScreenObject& root);
};

}  // namespace velmora::ui
