#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "backend/Game.h"
#include "backend/LoginResponse.h"
#include "engine/Component.h"
#include "engine/Ref.h"
#include "engine/ScreenObject.h"

namespace velmora::core {

// The process-wide state of the shell. Lives on a screen object of the first
// scene that survives every scene change, together with the alert box under it.
class GameManager : public velmora::engine::Component {
 public:
  enum class Environment : std::int32_t { DevLocal = 0, DevLive = 1, Staging = 2, Production = 3 };

  Environment environment = Environment::DevLocal;
  bool isDebug = false;
  bool loadIsDirect = false;
  // The process-wide instance, set when the component is created.
  static velmora::engine::Ref<GameManager> Instance;
  velmora::engine::Ref<velmora::engine::ScreenObject> alertObject;
  std::optional<backend::LoginResponse> session;
  std::vector<backend::Game> installedGames;

  // The debug flag of the instance; false while there is none.
  static bool IsDebug();

 protected:
  void OnCreated() override;
  void OnFirstFrame() override;
};

}  // namespace velmora::core
