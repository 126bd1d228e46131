#pragma once

#include <functional>
#include <string>

#include "engine/Button.h"
#include "engine/Component.h"
#include "engine/Ref.h"
#include "engine/Routine.h"
#include "engine/ScreenObject.h"
#include "engine/Slider.h"
#include "engine/Text.h"
#include "update/VersionDecision.h"

namespace velmora::update {

// The first screen's controller: asks the versions endpoint, and either
// shows the mandatory update panel (a newer application package) or hands
// over to the splash screen 0.1 s after the answer. It also runs the panel:
// the package download with its progress and the package installer.
//
// The first-frame step ("Start") asks for the two permissions, binds the two
// buttons once, sets the slider's range and starts CheckVersion with a fresh
// versions URL. What the answer leads to is VersionDecision's; this
// component only carries it out. A failed check shows "Whoops!": OK runs
// "Start" again 1.5 s later, Close quits. Only one check runs at a time.
// Checks it runs on the main thread.
class VersionUpdater : public velmora::engine::Component {
 public:
  VersionUpdater();

  velmora::engine::Ref<velmora::engine::ScreenObject> updatePanel;
  velmora::engine::Ref<velmora::engine::Slider> packageSlider;
  velmora::engine::Ref<velmora::engine::Button> updateButton;
  velmora::engine::Ref<velmora::engine::Button> installButton;
  velmora::engine::Ref<velmora::engine::ScreenObject> updateFooter;
  velmora::engine::Ref<velmora::engine::Text> messageText;
  velmora::engine::Ref<velmora::engine::Text> percentageText;
  velmora::engine::Ref<velmora::engine::ScreenObject> firstScreen;
  velmora::engine::Ref<velmora::engine::ScreenObject> splashScreen;

  // Asks the versions endpoint and decides; `action(true)` shows the panel.
  velmora::engine::Routine CheckVersion(std::string versionCheckURL,
                                        std::function<void(bool)> action);
  void StartGameLoad();
  // Swaps the first screen for the splash screen, enables the SplashScript
  // on this object and disables this component.
  void ShowNext(bool input);

  void AskForPermissions();
  void BindButtons();
  void DownloadPackage(const std::string& url);
  // Opens the package installer for the file at `path`; true once started.
  bool InstallPackage(const std::string& path);

  static constexpr int kTimeoutSeconds = 5;

 protected:
  void OnCreated() override;
  void OnFirstFrame() override;

 private:
  void Start();
  // Shows what `decision` says; `body` is the answer it was made from.
  void CarryOut(VersionDecision decision, const std::function<void(bool)>& action,
                const std::string& body, bool debug);
  void ShowCheckFailed();
  std::string PackagePath() const;

  bool buttonsBound_ = false;
  std::string downloadUrl_;
  std::string packagePath_;
  std::string packageSha256_;  // the versions answer's apkSha256, "" when absent
  std::function<void(bool)> retryDownload_;
};

}  // namespace velmora::update
