#include "core/ShellConstants.h"

#include "core/EnvironmentDevLive.h"
#include "core/EnvironmentDevLocal.h"
#include "core/EnvironmentProduction.h"
#include "core/EnvironmentStaging.h"
#include "core/GameManager.h"
#include "engine/AudioListener.h"
#include "engine/EventSystem.h"
#include "engine/Log.h"
#include "engine/Runtime.h"

namespace velmora::core {

namespace engine = velmora::engine;

std::shared_ptr<Environment> ShellConstants::HostDetails::environment =
    std::make_shared<EnvironmentDevLocal>();
std::string ShellConstants::HostDetails::Host;
std::string ShellConstants::HostDetails::VersionsUrl;

void ShellConstants::HostDetails::InitEnvironment() {
  switch (GameManager::Instance->environment) {
    case GameManager::Environment::DevLocal:
      environment = std::make_shared<EnvironmentDevLocal>();
      break;
    case GameManager::Environment::DevLive:
      environment = std::make_shared<EnvironmentDevLive>();
      break;
    case GameManager::Environment::Staging:
      environment = std::make_shared<EnvironmentStaging>();
      break;
    case GameManager::Environment::Production:
      environment = std::make_shared<EnvironmentProduction>();
      break;
  }
  Host = environment->HttpScheme() + "://" + environment->HostName() + environment->PortText();
  VersionsUrl = Host + "/api/v1/versions";
}

std::string ShellConstants::Api::VersionsUrl() {
  HostDetails::InitEnvironment();
  return HostDetails::VersionsUrl;
}

engine::Routine ShellConstants::Scene::LoadSceneAdditively(std::string name,
                                                           engine::Ref<engine::ScreenObject> obj,
                                                           std::function<void()> action) {
  if (obj) obj->SetActive(true);
  auto& runtime = engine::Runtime::Current();
  auto* eventSystem = runtime.FindFirstActive<engine::EventSystem>();
  if (eventSystem == nullptr) {
    engine::Log::Warning("No active input event system; the scene \"" + name + "\" is not loaded");
    co_return;
  }
  eventSystem->SetEnabled(false);
  auto* listener = runtime.FindFirstActive<engine::AudioListener>();
  if (listener == nullptr) {
    engine::Log::Warning("No active audio listener; the scene \"" + name + "\" is not loaded");
    co_return;
  }
  listener->SetEnabled(false);
  // Held by reference: the scene holding them may end while the load runs.
  engine::Ref<engine::EventSystem> disabledEvents(eventSystem);
  engine::Ref<engine::AudioListener> disabledListener(listener);
  auto operation = runtime.LoadSceneAdditiveAsync(name);
  while (!operation->IsDone()) co_await engine::NextFrame{};
  if (operation->Failed()) {
    // Nothing was added, so input and sound go back to the screen that had them.
    if (auto* events = disabledEvents.get()) events->SetEnabled(true);
    if (auto* ears = disabledListener.get()) ears->SetEnabled(true);
    engine::Log::Error("The scene \"" + name + "\" could not be loaded: " + operation->Error());
    co_return;
  }
  if (action) action();
}

engine::Routine ShellConstants::Scene::UnloadSceneInBackground(std::string name) {
  auto operation = engine::Runtime::Current().UnloadSceneAsync(name);
  if (!operation) co_return;
  while (!operation->IsDone()) co_await engine::NextFrame{};
}

}  // namespace velmora::core
