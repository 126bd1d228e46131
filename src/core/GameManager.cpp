#include "core/GameManager.h"

#include "backend/JsonFields.h"
#include "engine/Runtime.h"
#include "storage/YmPreference.h"

namespace velmora::core {

namespace engine = velmora::engine;

engine::Ref<GameManager> GameManager::Instance;

bool GameManager::IsDebug() { return Instance && Instance->isDebug; }

void GameManager::OnCreated() {
  Instance = this;
  backend::JsonFields::SetDebugQuery(&GameManager::IsDebug);
  gameAndVersion_List = {};
  Object().MarkSurvivesSceneChanges();
}

void GameManager::OnFirstFrame() {
  auto& settings = GetRuntime().Settings();
  settings.SetTargetFrameRate(90);
  settings.SetRunInBackground(true);
  settings.SetScreenSleep(engine::SleepTimeout::NeverSleep);
  gameAndVersion_List = storage::YmPreference::GetGames();
}

}  // namespace velmora::core
