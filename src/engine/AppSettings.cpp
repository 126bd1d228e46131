/*
 * Stores run-time settings and reports each change made by the setters here. A setter writes its
 * field first and then calls the observer synchronously, so the observer can read the new value
 * back through the getters. Nothing is compared with the old value, so setting the same value
 * again is reported too.
 */
#include "engine/AppSettings.h"

namespace velmora::engine {

const char* ScreenOrientationName(ScreenOrientation orientation) {
  switch (orientation) {
    case ScreenOrientation::Portrait:
      return "portrait";
    case ScreenOrientation::PortraitUpsideDown:
      return "portrait upside down";
    case ScreenOrientation::LandscapeLeft:
      return "landscape left";
    case ScreenOrientation::LandscapeRight:
      return "landscape right";
    case ScreenOrientation::AutoRotation:
      return "auto-rotation";
  }
  // Reached only for a value outside the enumerators, such as one cast from an integer.
  return "portrait";
}

void AppSettings::Changed(const char* setting) {
  if (observer_) observer_(setting);
}

void AppSettings::SetTargetFrameRate(int framesPerSecond) {
  // 0 and -5 both store 60, while 1 is kept.
  targetFrameRate_ = framesPerSecond < 1 ? 60 : framesPerSecond;
  Changed("targetFrameRate");
}

void AppSettings::SetRunInBackground(bool value) {
  runInBackground_ = value;
  Changed("runInBackground");
}

void AppSettings::SetScreenSleep(SleepTimeout value) {
  sleepTimeout_ = value;
  Changed("sleepTimeout");
}

void AppSettings::SetOrientation(ScreenOrientation value) {
  orientation_ = value;
  Changed("orientation");
}

void AppSettings::SetAutorotateToPortrait(bool value) {
  portrait_ = value;
  Changed("autorotateToPortrait");
}

void AppSettings::SetAutorotateToPortraitUpsideDown(bool value) {
  portraitUpsideDown_ = value;
  Changed("autorotateToPortraitUpsideDown");
}

void AppSettings::SetAutorotateToLandscapeLeft(bool value) {
  landscapeLeft_ = value;
  Changed("autorotateToLandscapeLeft");
}

void AppSettings::SetAutorotateToLandscapeRight(bool value) {
  landscapeRight_ = value;
  Changed("autorotateToLandscapeRight");
}

void AppSettings::SetScreenSize(int width, int height) {
  screenWidth_ = width;
  screenHeight_ = height;
  // One report after both fields are written, so no observer sees a new width with an old height.
  Changed("screenSize");
}

}  // namespace velmora::engine
