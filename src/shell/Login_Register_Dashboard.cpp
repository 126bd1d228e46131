/*
 * Loads the index page first and shows it later: the first frame starts the load, the load's ready
 * callback schedules StartScene, and StartScene shows the page and unloads the other scenes.
 */
#include "shell/Login_Register_Dashboard.h"

#include <functional>
#include <string>
#include <vector>

#include "core/YmConstants.h"
#include "engine/Runtime.h"
#include "engine/Scene.h"
#include "shell/WebViewManager.h"

namespace velmora::shell {

namespace engine = velmora::engine;

namespace {

constexpr double kRevealDelay = 2.0;

// The join handler: the dashboard does nothing when the page joins a table.
const std::function<void(bool)>& JoinHandler() {
  static const std::function<void(bool)> handler = [](bool) {};
  return handler;
}

}  // namespace

Login_Register_Dashboard::Login_Register_Dashboard() {
  // Schedule finds the reveal by this name, so it must match the string in OnFirstFrame.
  RegisterOperation("StartScene", [this] { StartScene(); });
}

void Login_Register_Dashboard::OnFirstFrame() {
  auto& manager = *WebViewManager::Instance;
  manager.action = JoinHandler();
  manager.LoadIndex(*webView, [self = engine::Ref<Login_Register_Dashboard>(this)] {
    // The callback runs later, when the dashboard may already be gone.
    if (self) self->Schedule("StartScene", kRevealDelay);
  });
}

void Login_Register_Dashboard::StartScene() {
  if (Camera_Obj) Camera_Obj->SetActive(true);
  if (webView) webView->SetVisible(true);
  auto& runtime = GetRuntime();
  // Names are gathered first, so no unload starts while the scenes are still being walked.
  std::vector<std::string> others;
  for (size_t i = 0; i < runtime.SceneCount(); ++i) {
    const std::string& name = runtime.SceneAt(i).Name();
    if (name != core::YmConstants::Scene::Dashboard) others.push_back(name);
  }
  for (const auto& name : others)
    StartRoutine(core::YmConstants::Scene::UnLoadYourAsyncScene(name));
}

}  // namespace velmora::shell
