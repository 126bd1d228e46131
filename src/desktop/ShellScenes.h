#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/ShellSettings.h"
#include "desktop/WarmBrowser.h"
#include "engine/Ref.h"
#include "engine/Runtime.h"
#include "engine/Scene.h"

namespace velmora::webview {
class WebView;
}

namespace velmora::core {
class GameManager;
}

namespace velmora::desktop {

class TerminalPresenter;

// The shell's two screen layouts in code, "Splash" and "MainDashBoard".
// Objects are created in the order the start-up relies on: in "Splash",
// GameManager's surviving object (with the alert box, SoundManager and the
// deep-link receiver under it) comes first, so GameManager is the instance
// before any other component is created; then the update screens, then the
// attribution starter, then the local server (so its port is known before any
// page URL is built) and the warm browser on the blank page. "MainDashBoard"
// adopts that browser, or starts the server and a web view of its own when
// there is none.
class ShellScenes {
 public:
  struct Context {
    core::ShellSettings settings;
    // Shows the native screens; may be empty (tests without a terminal).
    velmora::engine::Ref<TerminalPresenter> presenter;
    // Adds the web view component to `object`, given the browser profile
    // folder to use; empty = the Chromium web view of `browser`.
    std::function<velmora::webview::WebView&(velmora::engine::ScreenObject& object,
                                             const std::filesystem::path& profile)>
        makeWebView;
    std::filesystem::path browser;  // the Chromium executable
    bool headless = false;
    std::filesystem::path screenshot;  // "" = none
    // Web views alive now; a second one (a reloaded dashboard) cannot share
    // the browser profile of the first while it runs.
    std::shared_ptr<int> liveWebViews = std::make_shared<int>(0);
    // Set to 1 when the shell quits because its browser ended.
    std::shared_ptr<int> exitStatus = std::make_shared<int>(0);
    // The dashboard's web view, started by the splash; null = the dashboard
    // starts its own.
    std::shared_ptr<WarmBrowser> warmBrowser = std::make_shared<WarmBrowser>();
  };

  // Registers both builders with `runtime`.
  static void Register(velmora::engine::Runtime& runtime, std::shared_ptr<const Context> context);

  static void BuildSplash(velmora::engine::Scene& scene, const Context& context);
  // The first part of "Splash": GameManager's object with the settings
  // applied, the alert box, SoundManager and the deep-link receiver under it.
  static core::GameManager& BuildGameManager(velmora::engine::Scene& scene,
                                             const core::ShellSettings& settings);
  static void BuildDashboard(velmora::engine::Scene& scene, const Context& context);

 private:
  // The local server on an object that survives scene changes, unless one runs.
  static void StartServerOnce(velmora::engine::Scene& scene);
  // The context's web view on `viewObject`, counted among the live ones, with
  // the shell's end when its browser ends and the screenshot when asked for.
  static velmora::webview::WebView& AddWebView(velmora::engine::ScreenObject& viewObject,
                                               const Context& context);
  // The web view the context makes on `viewObject` with `profile`, the page
  // bridge also for the pages of `bridgeOrigins`, its blank page loaded from
  // `blankPageUrl` ("" = the browser's own).
  static velmora::webview::WebView& MakeWebView(velmora::engine::ScreenObject& viewObject,
                                                const Context& context,
                                                const std::filesystem::path& profile,
                                                std::vector<std::string> bridgeOrigins,
                                                std::string blankPageUrl = {});
  // The shell's hooks on a view: counted among the live ones, the shell's
  // end when its browser ends, the screenshot when asked for.
  static void WatchWebView(velmora::webview::WebView& view, const Context& context);
};

}  // namespace velmora::desktop
