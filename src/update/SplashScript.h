#pragma once

#include <memory>
#include <string>

#include "archive/BackgroundUnpack.h"
#include "archive/ExtractionLimits.h"
#include "core/ScreenComponent.h"
#include "engine/Ref.h"
#include "engine/Result.h"
#include "engine/ScreenObject.h"
#include "engine/Slider.h"
#include "engine/Text.h"

namespace velmora::update {

class DifferentialUpdate;

// The splash screen's controller: makes sure the unpacked web bundle is the
// backend's current one, then replaces the first scene by the dashboard, not
// before its own timer has reached 2.0 (about 3.1 s after the first scene
// was created). Starts disabled on the object of VersionUpdater, which
// enables it; its creation step runs while it is still disabled.
//
// Timed steps, in scaled time: TimeUpdating every second from 0.1 s after
// creation; the first-frame step "Start" (also the retry after a failed
// download, 0.1 s after the alert's button); LoadSplash 0.2 s after it;
// LoadPage every 0.1 s until the timer allows the dashboard. A newer bundle
// is installed by BundleInstaller, unpacked beside the frames: the version is
// recorded only once the new bundle is in place. With a bundle in place and a manifest offered,
// only the changed files are fetched (DifferentialUpdate); when that fails the whole archive is
// downloaded as without a manifest. Checks it runs on the main thread.
class SplashScript : public core::ScreenComponent {
 public:
  SplashScript();
  ~SplashScript() override;

  velmora::engine::Ref<velmora::engine::Slider> slider;
  velmora::engine::Ref<velmora::engine::Text> percentageText;
  velmora::engine::Ref<velmora::engine::ScreenObject> downloadPanel;
  float timeIndex = 0.0f;
  // What the web bundle's archive may unpack to.
  archive::ExtractionLimits bundleLimits;

 protected:
  void OnCreated() override;
  void OnFirstFrame() override;

 private:
  void Start();
  void TimeUpdating();
  void LoadSplash();
  void LoadPage();
  void DownloadArchive();
  void StartDifferential();
  void OnDifferentialCompleted(const engine::Result& installed);
  void ShowStartFailure(const std::exception& error);
  void OnProgress(float percentage);
  void OnCompleted(const engine::Result& downloaded);

  std::string archivePath_;
  std::unique_ptr<DifferentialUpdate> differential_;
  // Last: ended first, waiting for an unpack in progress.
  archive::BackgroundUnpack unpack_;
};

}  // namespace velmora::update
