/*
 * Applies each preset as a sequence of calls on the current runtime's settings. The autorotation
 * flags are set before AutoRotation is switched on, so rotation starts with the preset's own
 * choice of orientations and not with flags left by an earlier preset.
 */
#include "engine/OrientationPresets.h"

#include "engine/MainThread.h"
#include "engine/Runtime.h"

namespace velmora::engine {

void OrientationPresets::SetLandscape() {
  CheckMainThread();
  auto& settings = Runtime::Current().Settings();
  settings.SetOrientation(ScreenOrientation::LandscapeLeft);
  settings.SetAutorotateToLandscapeLeft(true);
  settings.SetAutorotateToLandscapeRight(true);
  // Turned off only after the landscape flags are on, so the four flags are never all off between
  // these calls.
  settings.SetAutorotateToPortrait(false);
  settings.SetAutorotateToPortraitUpsideDown(false);
  settings.SetOrientation(ScreenOrientation::AutoRotation);
}

void OrientationPresets::SetPortrait() {
  CheckMainThread();
  auto& settings = Runtime::Current().Settings();
  settings.SetOrientation(ScreenOrientation::Portrait);
  settings.SetAutorotateToPortrait(true);
  settings.SetAutorotateToPortraitUpsideDown(true);
  settings.SetAutorotateToLandscapeLeft(false);
  settings.SetAutorotateToLandscapeRight(false);
  settings.SetOrientation(ScreenOrientation::AutoRotation);
}

void OrientationPresets::SetAny() {
  CheckMainThread();
  auto& settings = Runtime::Current().Settings();
  // No fixed orientation comes first here, as none has to be left.
  settings.SetAutorotateToPortrait(true);
  settings.SetAutorotateToPortraitUpsideDown(true);
  settings.SetAutorotateToLandscapeLeft(true);
  settings.SetAutorotateToLandscapeRight(true);
  settings.SetOrientation(ScreenOrientation::AutoRotation);
}

}  // namespace velmora::engine
