#pragma once

#include "engine/AudioSource.h"
#include "engine/ScreenObject.h"

namespace velmora::ui {

class SoundManager;

// The interface sounds as the shell lays them out, the one builder every
// screen and fixture uses: SoundManager on `root`, and its three sources
// below it ("Click", "Error", "Pop", playing "click", "error" and "alert"),
// assigned. On an object that is already live the manager is created at
// once, its sources assigned right after; they are all in place before its
// first frame. Checks it runs on the main thread.
struct SoundLayout {
  SoundManager* manager = nullptr;
  velmora::engine::AudioSource* click = nullptr;
  velmora::engine::AudioSource* error = nullptr;
  velmora::engine::AudioSource* alert = nullptr;

  static SoundLayout Build(velmora::engine::ScreenObject& root);
};

}  // namespace velmora::ui
