#include "desktop/ShellScenes.h"

#include <iostream>

#include "core/AttributionStarter.h"
#include "core/GameManager.h"
#include "core/ShellConstants.h"
#include "desktop/DashboardLayout.h"
#include "desktop/DataDirectory.h"
#include "desktop/DeepLinkSocket.h"
#include "desktop/ScreenshotOnLoad.h"
#include "desktop/ServerPortFile.h"
#include "desktop/ServerPortKeeper.h"
#include "desktop/TerminalPresenter.h"
#include "engine/AudioListener.h"
#include "engine/EventSystem.h"
#include "engine/Log.h"
#include "server/BlankPage.h"
#include "server/SimpleHTTPServer.h"
#include "shell/DeepLinkProcessor.h"
#include "shell/PageAddress.h"
#include "storage/DataDirectoryLayout.h"
#include "ui/GameManagerLayout.h"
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

// Kept across runs, so that the page's storage survives restarts.
std::filesystem::path BrowserProfile() {
  return engine::Runtime::Current().DataDirectory() / storage::DataDirectoryLayout::kBrowserProfile;
}

// The input event system and the audio listener every scene brings along;
// adding a scene beside another disables the old pair.
void AddCamera(engine::Scene& scene) {
  auto& camera = scene.CreateObject("Main Camera");
  camera.AddComponent<engine::EventSystem>();
  camera.AddComponent<engine::AudioListener>();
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
  auto& manager = *ui::GameManagerLayout::Build(root).manager;
  // The build's switches reach the process-wide state here.
  manager.environment = EnvironmentNamed(settings.environment);
  manager.isDebug = settings.isDebug;
  manager.loadIsDirect = settings.loadIsDirect;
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

  // The browser starts under the splash, beside the version check and the
  // download; the bridge is for the pages the dashboard will load.
  StartServerOnce(scene);
  if (context.warmBrowser) {
    context.warmBrowser->Start(
        scene, [&context](engine::ScreenObject& object) -> velmora::webview::WebView& {
          const std::string index =
              shell::PageAddress::PageUrl(core::ShellConstants::AssetPaths::kIndexHtml);
          // Waiting at the index page's origin, so its navigation stays in
          // the renderer started for the blank page.
          const std::string origin = shell::PageAddress::LocalServerOrigin();
          std::string blank =
              index.starts_with(origin + "/") ? origin + std::string(server::BlankPage::kPath) : "";
          return MakeWebView(object, context, BrowserProfile(), {index}, std::move(blank));
        });
  }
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

// Destroys `other` (a root of no scene) when its own object is destroyed.
class DestroysWithThis : public engine::Component {
 public:
  explicit DestroysWithThis(engine::ScreenObject& other) : other_(&other) {}

 protected:
  void OnDestroyed() override {
    if (other_) other_->Destroy();
  }

 private:
  engine::Ref<engine::ScreenObject> other_;
};

}  // namespace

void ShellScenes::StartServerOnce(engine::Scene& scene) {
  // One server for the whole run, so the page's origin never changes, also
  // when the page has the dashboard loaded again.
  if (server::SimpleHTTPServer::Instance != nullptr) return;
  server::HttpServerOptions serverOptions;
  // The port of the last run keeps the page's origin; any free one otherwise.
  serverOptions.port = ServerPortFile::Preferred(engine::Runtime::Current().DataDirectory());
  // Standard output is the person's (the native screens); request paths are diagnostics.
  serverOptions.pathOutput = nullptr;
  serverOptions.pathLine = [](std::string_view path) {
    engine::Log::Info("Request: " + std::string(path));
  };
  // The desktop's own files in the data directory are not content.
  serverOptions.refusedNames = storage::DataDirectoryLayout::NamesRefusedBy(
      storage::DataDirectoryLayout::Reader::DesktopServer);
  auto& serverObject = scene.CreateObject("SimpleHTTPServer");
  serverObject.AddComponent<server::SimpleHTTPServer>(serverOptions);
  serverObject.AddComponent<ServerPortKeeper>();
  serverObject.MarkSurvivesSceneChanges();
}

velmora::webview::WebView& ShellScenes::MakeWebView(engine::ScreenObject& viewObject,
                                                    const Context& context,
                                                    const std::filesystem::path& profile,
                                                    std::vector<std::string> bridgeOrigins,
                                                    std::string blankPageUrl) {
  if (context.makeWebView) return context.makeWebView(viewObject, profile);
  velmora::webview::ChromiumWebViewOptions options;
  options.executable = context.browser;
  options.userDataDirectory = profile;
  options.viewport.width = context.settings.windowWidth;
  options.viewport.height = context.settings.windowHeight;
  options.windowMode = context.headless ? velmora::webview::WindowMode::Headless
                                        : velmora::webview::WindowMode::Automatic;
  options.extraBridgeOrigins = std::move(bridgeOrigins);
  options.blankPageUrl = std::move(blankPageUrl);
  return viewObject.AddComponent<velmora::webview::ChromiumWebView>(options);
}

velmora::webview::WebView& ShellScenes::AddWebView(engine::ScreenObject& viewObject,
                                                   const Context& context) {
  std::filesystem::path profile = BrowserProfile();
  if (*context.liveWebViews > 0) {
    profile /= "view-" + std::to_string(*context.liveWebViews + 1);
  }
  auto& view = MakeWebView(viewObject, context, profile, {});
  WatchWebView(view, context);
  return view;
}

void ShellScenes::WatchWebView(velmora::webview::WebView& view, const Context& context) {
  auto& viewObject = view.Object();
  viewObject.AddComponent<LiveWebViewCount>(context.liveWebViews);
  // Without its browser the shell can show nothing: it says so in one line
  // (the log, on the same standard error, does not repeat it) and ends
  // rather than wait for ever.
  view.BrowserExited.Subscribe([status = context.exitStatus](const std::string& reason) {
    std::cerr << "velmora-shell: the browser ended (" << reason
              << "); start the shell again, or name another browser with --browser PATH"
              << std::endl;
    *status = 1;
    engine::Runtime::Current().Quit();
  });
  if (!context.screenshot.empty()) {
    auto& screenshots = viewObject.AddComponent<ScreenshotOnLoad>();
    screenshots.path = context.screenshot;
    screenshots.webView = &view;
  }
}

void ShellScenes::BuildDashboard(engine::Scene& scene, const Context& context) {
  StartServerOnce(scene);
  velmora::webview::WebView* warm = context.warmBrowser ? context.warmBrowser->Adopt() : nullptr;
  if (warm != nullptr) WatchWebView(*warm, context);
  const auto layout = DashboardLayout::Build(
      scene,
      [&context](engine::ScreenObject& viewObject) -> velmora::webview::WebView& {
        return AddWebView(viewObject, context);
      },
      warm);
  // The adopted view goes with this dashboard, as one of its own would.
  if (warm != nullptr) layout.root->AddComponent<DestroysWithThis>(warm->Object());
}

}  // namespace velmora::desktop
