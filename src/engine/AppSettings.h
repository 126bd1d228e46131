#pragma once

#include <functional>
#include <string>

namespace velmora::engine {

enum class ScreenOrientation {
  Portrait,
  PortraitUpsideDown,
  LandscapeLeft,
  LandscapeRight,
  AutoRotation
};
const char* ScreenOrientationName(ScreenOrientation orientation);

enum class SleepTimeout { SystemSetting, NeverSleep };

// App-level settings the shell changes at run time. Every change is reported
// to the observer (by setting name, after the change) so that a desktop host
// can apply or show it; tests read the order of changes from it.
class AppSettings {
 public:
  using Observer = std::function<void(const char* setting)>;
  void SetObserver(Observer observer) { observer_ = std::move(observer); }

  int TargetFrameRate() const { return targetFrameRate_; }
  void SetTargetFrameRate(int framesPerSecond);  // values below 1 mean the default of 60
  bool RunInBackground() const { return runInBackground_; }
  void SetRunInBackground(bool value);
  SleepTimeout ScreenSleep() const { return sleepTimeout_; }
  void SetScreenSleep(SleepTimeout value);

  ScreenOrientation Orientation() const { return orientation_; }
  void SetOrientation(ScreenOrientation value);
  bool AutorotateToPortrait() const { return portrait_; }
  void SetAutorotateToPortrait(bool value);
  bool AutorotateToPortraitUpsideDown() const { return portraitUpsideDown_; }
  void SetAutorotateToPortraitUpsideDown(bool value);
  bool AutorotateToLandscapeLeft() const { return landscapeLeft_; }
  void SetAutorotateToLandscapeLeft(bool value);
  bool AutorotateToLandscapeRight() const { return landscapeRight_; }
  void SetAutorotateToLandscapeRight(bool value);

  // Fixed facts of the device and the build, set by the host.
  const std::string& VersionName() const { return versionName_; }
  void SetVersionName(std::string value) { versionName_ = std::move(value); }
  const std::string& DeviceUniqueIdentifier() const { return deviceId_; }
  void SetDeviceUniqueIdentifier(std::string value) { deviceId_ = std::move(value); }
  int ScreenWidth() const { return screenWidth_; }
  int ScreenHeight() const { return screenHeight_; }
  void SetScreenSize(int width, int height);
  bool IsPlaying() const { return isPlaying_; }
  void SetIsPlaying(bool value) { isPlaying_ = value; }

 private:
  void Changed(const char* setting);

  Observer observer_;
  int targetFrameRate_ = 60;
  bool runInBackground_ = false;
  SleepTimeout sleepTimeout_ = SleepTimeout::SystemSetting;
  ScreenOrientation orientation_ = ScreenOrientation::Portrait;
  bool portrait_ = true;
  bool portraitUpsideDown_ = true;
  bool landscapeLeft_ = true;
  bool landscapeRight_ = true;
  std::string versionName_ = "1.0";
  std::string deviceId_ = "desktop-device";
  int screenWidth_ = 1080;
  int screenHeight_ = 1920;
  bool isPlaying_ = true;
};

}  // namespace velmora::engine
