#include "desktop/ShellScenes.h"

#include <iostream>

#include "core/AttributionStarter.h"
#include "core/DashboardStarter.h"
#include "core/GameManager.h"
#include "core/ShellConstants.h"
#include "desktop/DataDirectory.h"
#include "desktop/DeepLinkSocket.h"
#include "desktop/ScreenshotOnLoad.h"
#include "desktop/ServerPortFile.h"
#include "desktop/ServerPortKeeper.h"
#include "desktop/TerminalPresenter.h"
#include "engine/AudioListener.h"
#include "engine/AudioSource.h"
#include "engine/Button.h"
#include "engine/CanvasGroup.h"
#include "engine/EventSystem.h"
#include "engine/Log.h"
#include "engine/Text.h"
#include "engine/Transform.h"
#include "server/SimpleHTTPServer.h"
#include "shell/DashboardController.h"
#include "shell/DeepLinkProcessor.h"
#include "shell/PageHost.h"
#include "storage/DataDirectoryLayout.h"
#include "ui/Alert.h"
#include "ui/PopUpDialogBox.h"
#include "ui/SoundManager.h"
#include "update/UpdateScreenLayout.h"
#include "webview/ChromiumWebView.h"

namespace velmora::desktop {

namespace engine = velmora::engine;

namespace {

core::GameManager::Environment EnvironmentNamed(const std::string& name) {
  if (name == "DevLive") return core::GameManager::Environment::DevLive;
  if (name == "Staging") return core::GameManager::Environment::Staging;
  if (name == "Production") return core::GameManager::Environment::Production;
  return core::GameManager::Environment::DevLocal;
}

// The input event system and the audio listener every scene brings along;
// adding a scene beside another disables the old pair.
void AddCamera(engine::Scene& scene) {
  auto& camera = scene.CreateObject("Main Camera");
  camera.AddComponent<engine::EventSystem>();
  camera.AddComponent<engine::AudioListener>();
}

void AddAlertBox(engine::ScreenObject& parent, core::GameManager& manager) {
  auto& box = parent.CreateChild("Alert");
  box.SetActive(false);
  manager.alertObject = &box;
  auto& alert = box.AddComponent<ui::Alert>();
  auto& dialog = box.AddComponent<ui::PopUpDialogBox>();
  dialog.background = &box.AddComponent<engine::CanvasGroup>();
  dialog.box = &box.CreateChild("Panel").AddComponent<engine::Transform>();
  alert.headerText = &box.CreateChild("Header").AddComponent<engine::Text>();
  alert.messageText = &box.CreateChild("Message").AddComponent<engine::Text>();
  auto& ok = box.CreateChild("OK");
  alert.okButton = &ok.AddComponent<engine::Button>();
  ok.CreateChild("Caption").AddComponent<engine::Text>("OK");
  auto& close = box.CreateChild("Close");
  alert.closeButton = &close.AddComponent<engine::Button>();
  close.CreateChild("Caption").AddComponent<engine::Text>("Close");
}

void AddSounds(engine::ScreenObject& root) {
  auto& sounds = root.AddComponent<ui::SoundManager>();
  sounds.clickSource = &root.CreateChild("Click").AddComponent<engine::AudioSource>("click");
  sounds.errorSource = &root.CreateChild("Error").AddComponent<engine::AudioSource>("error");
  sounds.alertSource = &root.CreateChild("Pop").AddComponent<engine::AudioSource>("alert");
}

}  // namespace

void ShellScenes::Register(engine::Runtime& runtime, std::shared_ptr<const Context> context) {
  runtime.RegisterScene(core::ShellConstants::Scene::Splash,
                        [context](engine::Scene& scene) { BuildSplash(scene, *context); });
  runtime.RegisterScene(core::ShellConstants::Scene::Dashboard,
                        [context](engine::Scene& scene) { BuildDashboard(scene, *context); });
}

core::GameManager& ShellScenes::BuildGameManager(engine::Scene& scene,
                                                 const core::ShellSettings& settings) {
  auto& root = scene.CreateObject("GameManager");
  auto& manager = root.AddComponent<core::GameManager>();
  // The build's switches reach the process-wide state here.
  manager.environment = EnvironmentNamed(settings.environment);
  manager.isDebug = settings.isDebug;
  manager.loadIsDirect = settings.loadIsDirect;
  AddAlertBox(root, manager);
  AddSounds(root);
  // The deep-link receiver exists from app start for the whole run.
  root.CreateChild("DeepLink").AddComponent<shell::DeepLinkProcessor>();
  return manager;
}

void ShellScenes::BuildSplash(engine::Scene& scene, const Context& context) {
  const auto& settings = context.settings;
  BuildGameManager(scene, settings);

  // VersionManager, the first screen with the update panel, the splash
  // screen, VersionUpdater and the still disabled SplashScript.
  const auto screens = update::UpdateScreenLayout::Build(scene);
  if (auto* presenter = context.presenter.get()) {
    presenter->WatchPanel("Update", screens.updatePanel, screens.updateMessage,
                          {{"update", screens.updateButton}, {"install", screens.installButton}});
    presenter->WatchProgress("Application package", screens.updateFooter, screens.packageSlider);
    presenter->WatchProgress("Web bundle", screens.downloadPanel, screens.bundleSlider);
  }

  AddCamera(scene);

  auto& attribution =
      scene.CreateObject("AttributionObject").AddComponent<core::AttributionStarter>();
  attribution.appId = settings.attributionAppId;
}

namespace {

// Counts itself among the live web views while it exists.
class LiveWebViewCount : public engine::Component {
 public:
  explicit LiveWebViewCount(std::shared_ptr<int> count) : count_(std::move(count)) { ++*count_; }
  ~LiveWebViewCount() override { --*count_; }

 private:
  std::shared_ptr<int> count_;
};

}  // namespace

void ShellScenes::BuildDashboard(engine::Scene& scene, const Context& context) {
  auto& runtime = engine::Runtime::Current();
  const auto& data = runtime.DataDirectory();
  // One server for the whole run, so the page's origin never changes, also
  // when the page has the dashboard loaded again.
  if (server::SimpleHTTPServer::Instance == nullptr) {
    server::HttpServerOptions serverOptions;
    // The port of the last run keeps the page's origin; any free one otherwise.
    serverOptions.port = ServerPortFile::Preferred(data);
    // The desktop's own files in the data directory are not content.
    serverOptions.refusedNames = storage::DataDirectoryLayout::NamesRefusedBy(
        storage::DataDirectoryLayout::Reader::DesktopServer);
    auto& serverObject = scene.CreateObject("SimpleHTTPServer");
    serverObject.AddComponent<server::SimpleHTTPServer>(serverOptions);
    serverObject.AddComponent<ServerPortKeeper>();
    serverObject.MarkSurvivesSceneChanges();
  }

  auto& root = scene.CreateObject("Dashboard");
  root.AddComponent<engine::EventSystem>();
  root.AddComponent<engine::AudioListener>();
  auto& control = root.AddComponent<core::DashboardStarter>();
  auto& controller = root.AddComponent<shell::DashboardController>();
  controller.SetEnabled(false);
  control.dashboardController = &controller;
  root.AddComponent<shell::PageHost>();

  // Hidden until the web shell starts loading; the browser starts then.
  auto& viewObject = scene.CreateObject("WebView");
  viewObject.SetActive(false);
  // Kept across runs, so that the page's storage survives restarts.
  std::filesystem::path profile = data / storage::DataDirectoryLayout::kBrowserProfile;
  if (*context.liveWebViews > 0) {
    profile /= "view-" + std::to_string(*context.liveWebViews + 1);
  }
  velmora::webview::WebView* view = nullptr;
  if (context.makeWebView) {
    view = &context.makeWebView(viewObject, profile);
  } else {
    velmora::webview::ChromiumWebViewOptions options;
    options.executable = context.browser;
    options.userDataDirectory = profile;
    options.windowMode = context.headless ? velmora::webview::WindowMode::Headless
                                          : velmora::webview::WindowMode::Automatic;
    view = &viewObject.AddComponent<velmora::webview::ChromiumWebView>(options);
  }
  viewObject.AddComponent<LiveWebViewCount>(context.liveWebViews);
  // Without its browser the shell can show nothing: it says so and ends
  // rather than wait for ever.
  view->BrowserExited.Subscribe([status = context.exitStatus](const std::string& reason) {
    engine::Log::Error("The browser ended (" + reason + "); the shell stops");
    std::cerr << "velmora-shell: the browser ended (" << reason
              << "); start the shell again, or name another browser with --browser PATH"
              << std::endl;
    *status = 1;
    engine::Runtime::Current().Quit();
  });
  controller.webView = view;
  if (!context.screenshot.empty()) {
    auto& screenshots = viewObject.AddComponent<ScreenshotOnLoad>();
    screenshots.path = context.screenshot;
    screenshots.webView = view;
  }

  auto& camera = scene.CreateObject("Main Camera");
  camera.SetActive(false);
  controller.camera = &camera;
}

}  // namespace velmora::desktop
