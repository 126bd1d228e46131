/*
 * Builds the object tree of the update screens in code and wires the two controllers to it. Build
 * creates the first screen with its update panel, then the splash screen with its download panel,
 * and lastly adds VersionUpdater and SplashScript to their common parent. The returned layout
 * holds pointers to the created parts and owns none of them.
 */
#include "update/UpdateScreenLayout.h"

#include "update/SplashScript.h"
#include "update/VersionManager.h"
#include "update/VersionUpdater.h"

namespace velmora::update {

namespace engine = velmora::engine;

namespace {

engine::Button& CaptionedButton(engine::ScreenObject& parent, std::string name,
                                std::string caption) {
  auto& object = parent.CreateChild(std::move(name));
  auto& button = object.AddComponent<engine::Button>();
  object.CreateChild("Caption").AddComponent<engine::Text>(std::move(caption));
  return button;
}

engine::Slider& ProgressSlider(engine::ScreenObject& parent) {
  auto& slider = parent.CreateChild("Progress").AddComponent<engine::Slider>();
  // Progress is reported in percent, so the bar's range has to end at 100.
  slider.SetMaxValue(100.0f);
  return slider;
}

}  // namespace

UpdateScreenLayout UpdateScreenLayout::Build(engine::Scene& scene) {
  UpdateScreenLayout layout;
  layout.versionManager = &scene.CreateObject("VersionManager").AddComponent<VersionManager>();

  auto& screens = scene.CreateObject("Screens");

  auto& first = screens.CreateChild("FirstScreen");
  layout.firstScreen = &first;
  auto& panel = first.CreateChild("UpdatePanel");
  // Panels and the splash screen start inactive, so at first only the empty first screen is
  // active; the controllers switch the others on when needed.
  panel.SetActive(false);
  layout.updatePanel = &panel;
  layout.updateMessage = &panel.CreateChild("Message").AddComponent<engine::Text>();
  layout.updateButton = &CaptionedButton(panel, "UpdateButton", "update");
  layout.installButton = &CaptionedButton(panel, "InstallButton", "install");
  // The button component is returned, so its object is reached through Object() to hide the whole
  // button with its caption.
  layout.installButton->Object().SetActive(false);
  auto& footer = panel.CreateChild("Footer");
  footer.SetActive(false);
  layout.updateFooter = &footer;
  layout.packageSlider = &ProgressSlider(footer);
  layout.packagePercentage = &footer.CreateChild("Percentage").AddComponent<engine::Text>("-");

  auto& splash = screens.CreateChild("SplashScreen");
  splash.SetActive(false);
  layout.splashScreen = &splash;
  auto& download = splash.CreateChild("DownloadPanel");
  download.SetActive(false);
  layout.downloadPanel = &download;
  layout.bundleSlider = &ProgressSlider(download);
  layout.bundlePercentage = &download.CreateChild("Percentage").AddComponent<engine::Text>("-");

  // Both controllers sit on the parent and not on a screen, so hiding either screen does not
  // deactivate the object that carries them.
  auto& updater = screens.AddComponent<VersionUpdater>();
  updater.updatePanel = &panel;
  updater.packageSlider = layout.packageSlider;
  updater.updateButton = layout.updateButton;
  updater.installButton = layout.installButton;
  updater.updateFooter = &footer;
  updater.messageText = layout.updateMessage;
  updater.percentageText = layout.packagePercentage;
  updater.firstScreen = &first;
  updater.splashScreen = &splash;
  layout.versionUpdater = &updater;

  auto& splashScript = screens.AddComponent<SplashScript>();
  // Disabled at once so that its first-frame step waits until VersionUpdater enables it.
  splashScript.SetEnabled(false);
  // SplashScript uses these three references without checking them, so they must be set before it
  // is enabled.
  splashScript.slider = layout.bundleSlider;
  splashScript.percentageText = layout.bundlePercentage;
  splashScript.downloadPanel = &download;
  layout.splashScript = &splashScript;
  return layout;
}

}  // namespace velmora::update
