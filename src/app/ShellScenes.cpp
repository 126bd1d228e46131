/*
 * Assembles the splash and dashboard scenes in code, creating objects, adding components and
 * linking some of them through plain pointers. Register stores one builder per scene with the
 * runtime, to be called with the scene to fill. The splash scene gets the game manager with its
 * alert box and sounds, then the update screens; the dashboard gets the local server before the
 * web view. Both builders read one shared Context, whose presenter and web view factory are
 * optional.
 */
#include "app/ShellScenes.h"

#include "app/DataDirectory.h"
#include "app/ServerPortFile.h"
#include "app/ServerPortKeeper.h"
#include "app/TerminalPresenter.h"
#include "core/AttributionObjectScript.h"
#include "core/GameManager.h"
#include "core/SceneControl.h"
#include "core/YmConstants.h"
#include "device/DeepLinkSocket.h"
#include "engine/AudioListener.h"
#include "engine/AudioSource.h"
#include "engine/Button.h"
#include "engine/CanvasGroup.h"
#include "engine/EventSystem.h"
#include "engine/Text.h"
#include "engine/Transform.h"
#include "server/SimpleHTTPServer.h"
#include "ui/Alert.h"
#include "ui/DilogBox_2.h"
#include "ui/SoundManager.h"
#include "update/UpdateScreenLayout.h"

namespace Velmora::Extra {

namespace engine = velmora::engine;

namespace {

// An unknown or misspelt name gives DevLocal without any message.
GameManager::Environment EnvironmentNamed(const std::string& name) {
  if (name == "DevLive") return GameManager::Environment::DevLive;
  if (name == "Staging") return GameManager::Environment::Staging;
  if (name == "Production") return GameManager::Environment::Production;
  return GameManager::Environment::DevLocal;
}

// The input event system and the audio listener every scene brings along;
// adding a scene beside another disables the old pair.
void AddCamera(engine::Scene& scene) {
  scene.CreateObject("EventSystem").AddComponent<engine::EventSystem>();
  scene.CreateObject("Main Camera").AddComponent<engine::AudioListener>();
}

// The box hangs below the game manager's object and starts inactive. The manager, Alert and
// DilogBox_2 are given bare pointers to the objects and components made here, so removing a child
// means changing the field that points at it as well.
void AddAlertBox(engine::ScreenObject& parent, GameManager& manager) {
  auto& box = parent.CreateChild("Alert");
  box.SetActive(false);
  manager.alert_Obj = &box;
  auto& alert = box.AddComponent<Alert>();
  auto& dialog = box.AddComponent<DilogBox_2>();
  dialog.background = &box.AddComponent<engine::CanvasGroup>();
  dialog.box = &box.CreateChild("Panel").AddComponent<engine::Transform>();
  alert.header_Text = &box.CreateChild("Header").AddComponent<engine::Text>();
  alert.message_Text = &box.CreateChild("Message").AddComponent<engine::Text>();
  auto& ok = box.CreateChild("OK");
  alert.ok_btn = &ok.AddComponent<engine::Button>();
  ok.CreateChild("Caption").AddComponent<engine::Text>("OK");
  auto& close = box.CreateChild("Close");
  alert.close_btn = &close.AddComponent<engine::Button>();
  close.CreateChild("Caption").AddComponent<engine::Text>("Close");
}

// Each sound has a child object and a source of its own, linked to SoundManager by pointer. The
// child's name and the source's string need not match: "Pop" carries "alert".
void AddSounds(engine::ScreenObject& root) {
  auto& sounds = root.AddComponent<SoundManager>();
  sounds.Click_Source = &root.CreateChild("Click").AddComponent<engine::AudioSource>("click");
  sounds.Error_Source = &root.CreateChild("Error").AddComponent<engine::AudioSource>("error");
  sounds.Alert_Source = &root.CreateChild("Pop").AddComponent<engine::AudioSource>("alert");
}

}  // namespace

// Each stored builder captures the shared pointer by value, so the context lives as long as a
// builder does, even after the caller drops its own reference. The context must not be null, as
// the builders dereference it.
void ShellScenes::Register(engine::Runtime& runtime, std::shared_ptr<const Context> context) {
  runtime.RegisterScene(YmConstants::Scene::Splash,
                        [context](engine::Scene& scene) { BuildSplash(scene, *context); });
  runtime.RegisterScene(YmConstants::Scene::Dashboard,
                        [context](engine::Scene& scene) { BuildDashboard(scene, *context); });
}

GameManager& ShellScenes::BuildGameManager(engine::Scene& scene, const ShellSettings& settings) {
  auto& root = scene.CreateObject("GameManager");
  auto& manager = root.AddComponent<GameManager>();
  // The build's switches reach the process-wide state here.
  manager.environment_Select = EnvironmentNamed(settings.environment);
  manager.isDebug = settings.isDebug;
  manager.LoadIsDirect = settings.loadIsDirect;
  AddAlertBox(root, manager);
  AddSounds(root);
  return manager;
}

void ShellScenes::BuildSplash(engine::Scene& scene, const Context& context) {
  const auto& settings = context.settings;
  BuildGameManager(scene, settings);

  // VersionManager, the first screen with the update panel, the splash
  // screen, VersionUpdater and the still disabled SplashScript.
  const auto screens = UpdateScreenLayout::Build(scene);
  // Without a presenter the same screens are built and simply go unwatched.
  if (auto* presenter = context.presenter.get()) {
    presenter->WatchPanel("Update", screens.updatePanel, screens.updateMessage,
                          {{"update", screens.updateButton}, {"install", screens.installButton}});
    presenter->WatchProgress("Application package", screens.updateFooter, screens.packageSlider);
    presenter->WatchProgress("Web bundle", screens.downloadPanel, screens.bundleSlider);
  }

  AddCamera(scene);

  auto& attribution =
      scene.CreateObject("AttributionObject").AddComponent<AttributionObjectScript>();
  attribution.appID = settings.attributionAppId;
}

void ShellScenes::BuildDashboard(engine::Scene& scene, const Context& context) {
  // The data directory comes from the current runtime rather than from the context, so a runtime
  // must be current whenever this scene is built.
  const auto& data = engine::Runtime::Current().DataDirectory();
  HttpServerOptions serverOptions;
  // The port of the last run keeps the page's origin; any free one otherwise.
  serverOptions.port = ServerPortFile::Preferred(data);
  // The desktop's own files in the data directory are not content.
  serverOptions.refusedNames = {DataDirectory::kLockFileName,
                                velmora::device::DeepLinkSocket::kFileName,
                                ServerPortFile::kFileName, kBrowserProfile};
  auto& serverObject = scene.CreateObject("SimpleHTTPServer");
  serverObject.AddComponent<SimpleHTTPServer>(serverOptions);
  serverObject.AddComponent<ServerPortKeeper>();
  auto& control = scene.CreateObject("SceneControl").AddComponent<SceneControl>();
  AddCamera(scene);
  auto& view = scene.CreateObject("WebView");
  // Calling an empty factory would throw, so it is tested first; without one the scene keeps a
  // bare WebView object. The server component is already in place when the factory runs.
  if (context.makeWebView) context.makeWebView(view);
  (void)control;
}

}  // namespace Velmora::Extra
