#include "core/GameManager.h"

#include "backend/JsonFields.h"
#include "engine/Runtime.h"
#include "storage/PreferenceStore.h"

namespace velmora::core {

namespace engine = velmora::engine;

engine::Ref<GameManager> GameManager::Instance;

bool GameManager::IsDebug() { return Instance && Instance->isDebug; }

void GameManager::OnCreated() {
  Instance = this;
  backend::JsonFields::SetDebugQuery(&GameManager::IsDebug);
  installedGames = {};
  Object().MarkSurvivesSceneChanges();
}

void GameManager::OnFirstFrame() {
  auto& settings = GetRuntime().Settings();
  settings.SetTargetFrameRate(90);
  settings.SetRunInBackground(true);
  settings.SetScreenSleep(engine::SleepTimeout::NeverSleep);
  installedGames = storage::PreferenceStore::GetGames();
}

}  // namespace velmora::core
