#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/GameManager.h"
#include "desktop/DashboardLayout.h"
#include "device/RecordingDevice.h"
#include "engine/AudioSource.h"
#include "engine/Runtime.h"
#include "engine/Scene.h"
#include "engine/ScreenObject.h"
#include "engine/VirtualClock.h"
#include "server/SimpleHTTPServer.h"
#include "shell/DashboardController.h"
#include "shell/DeepLinkProcessor.h"
#include "shell/PageHost.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"
#include "ui/Alert.h"
#include "ui/GameManagerLayout.h"
#include "ui/SoundManager.h"
#include "webview/FakeWebView.h"

namespace velmora::testing {

namespace engine = velmora::engine;
namespace webview = velmora::webview;

// The shell as the app lays it out, on the virtual clock at 100 frames per
// second: GameManager's surviving object as the first scene builds it (the
// alert box and the sounds under it, the deep-link receiver) with the real
// loopback server over the data directory on it; the dashboard scene as the
// app builds it, with an inactive FakeWebView unless `makeWebView` is set.
// The recording device stands in for the phone.
class ShellFixture : public ::testing::Test {
 protected:
  ShellFixture() : previousDevice_(velmora::device::DeviceServices::SetCurrent(&device)) {
    runtime.Settings().SetTargetFrameRate(100);
    auto& keep = runtime.CreateObject("GameManager");
    const auto layout = ui::GameManagerLayout::Build(keep);
    gameManager = layout.manager;
    alert = layout.alert.alert;
    click = layout.sounds.click;
    deepLinks = &keep.CreateChild("DeepLink").AddComponent<shell::DeepLinkProcessor>();
    server = &keep.AddComponent<server::SimpleHTTPServer>();

    runtime.RegisterScene("MainDashBoard", [this](engine::Scene& scene) {
      const auto dashboard = velmora::desktop::DashboardLayout::Build(
          scene, [this](engine::ScreenObject& object) -> webview::WebView& {
            if (makeWebView) return makeWebView(object);
            view = &object.AddComponent<webview::FakeWebView>();
            return *view;
          });
      manager = dashboard.pageHost;
      controller = dashboard.controller;
      camera = dashboard.camera;
      anyView = dashboard.view;
    });
    runtime.RegisterScene("Other", [](engine::Scene& scene) { scene.CreateObject("Other root"); });
    clock.RunFrames(1);
    runtime.Settings().SetTargetFrameRate(100);  // GameManager asked for 90
  }
  ~ShellFixture() override { velmora::device::DeviceServices::SetCurrent(previousDevice_); }

  // Loads the dashboard and runs until its controller has started loading
  // (0.1 s after the scene's first frame).
  void StartDashboard() {
    runtime.LoadScene("MainDashBoard");
    RunFor(0.15);
    if (view != nullptr) {
      ASSERT_TRUE(view->Started());
    }
  }
  // StartDashboard, then the web view initialises and its first page finishes.
  void OpenDashboard() {
    StartDashboard();
    view->Initialize();
    clock.RunFrames(1);
    page().FinishLoad();
  }

  void RunFor(double seconds) {
    const double until = runtime.Time() + seconds;
    while (runtime.Time() < until - 1e-9) clock.RunFrames(1);
  }

  webview::FakePageView& page() { return view->FakePage(); }
  const std::vector<std::string>& scripts() { return page().Scripts(); }

  std::string Origin() const { return "http://127.0.0.1:" + std::to_string(server->Port); }

  // Posts an envelope from the trusted origin.
  void Post(const std::string& type, const std::string& message = "",
            const std::string& origin = "") {
    nlohmann::json envelope = {{"type", type}, {"message", message}};
    page().PostMessage(envelope.dump(), origin.empty() ? Origin() : origin);
  }
  void PostText(const std::string& text) { page().PostMessage(text, Origin()); }

  static std::string GameJson(const std::string& gameType, double version,
                              const std::string& zipUrl = "") {
    return nlohmann::json{{"gameType", gameType}, {"version", version}, {"zipUrl", zipUrl}}.dump();
  }

  velmora::testing::LogCapture log;
  velmora::testing::TempDir data;
  velmora::testing::TempDir scratch;  // outside the served folder; outlives the runtime
  velmora::device::RecordingDevice device;
  engine::Runtime runtime{data.Path()};
  engine::VirtualClock clock{runtime};

  core::GameManager* gameManager = nullptr;
  ui::Alert* alert = nullptr;
  engine::AudioSource* click = nullptr;
  shell::DeepLinkProcessor* deepLinks = nullptr;
  server::SimpleHTTPServer* server = nullptr;
  shell::PageHost* manager = nullptr;
  shell::DashboardController* controller = nullptr;
  engine::ScreenObject* camera = nullptr;
  webview::FakeWebView* view = nullptr;
  // The dashboard's web view: `view`, or the one `makeWebView` adds when set.
  webview::WebView* anyView = nullptr;
  std::function<webview::WebView&(engine::ScreenObject&)> makeWebView;

 private:
  velmora::device::DeviceServices* previousDevice_;
};

}  // namespace velmora::testing
