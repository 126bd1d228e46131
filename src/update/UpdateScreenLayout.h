#pragma once

#include "engine/Button.h"
#include "engine/Scene.h"
#include "engine/ScreenObject.h"
#include "engine/Slider.h"
#include "engine/Text.h"

namespace velmora::update {

class SplashScript;
class VersionManager;
class VersionUpdater;

// The update flow's part of the first scene, "Splash", with every field
// wired: the VersionManager object, and one screen object carrying
// VersionUpdater and the disabled SplashScript, under it the first screen
// (with the hidden update panel: message, update and install buttons, and
// the footer with the package progress) and the hidden splash screen (with
// its hidden download panel). Build it after GameManager's object, so that
// GameManager is created first; the alert box and SoundManager come from
// the caller's layout.
struct UpdateScreenLayout {
  VersionManager* versionManager = nullptr;
  VersionUpdater* versionUpdater = nullptr;
  SplashScript* splashScript = nullptr;

  velmora::engine::ScreenObject* firstScreen = nullptr;
  velmora::engine::ScreenObject* updatePanel = nullptr;
  velmora::engine::Text* updateMessage = nullptr;
  velmora::engine::Button* updateButton = nullptr;
  velmora::engine::Button* installButton = nullptr;
  velmora::engine::ScreenObject* updateFooter = nullptr;
  velmora::engine::Slider* packageSlider = nullptr;
  velmora::engine::Text* packagePercentage = nullptr;

  velmora::engine::ScreenObject* splashScreen = nullptr;
  velmora::engine::ScreenObject* downloadPanel = nullptr;
  velmora::engine::Slider* bundleSlider = nullptr;
  velmora::engine::Text* bundlePercentage = nullptr;

  // Adds the objects to `scene` (normally while its builder runs).
  static UpdateScreenLayout Build(velmora::engine::Scene& scene);
};

}  // namespace velmora::update
