#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "backend/Game.h"

namespace velmora::backend {

// The installed-games list; its JSON form is the whole installed-games file.
class GameList {
 public:
  std::vector<Game> gameList;

  std::string ToJson() const;
  nlohmann::ordered_json ToJsonValue() const;
  // Throws RecordError (backend/RecordError.h) for text that is not a JSON
  // object or a member of the wrong type; null reads as an empty list.
  static GameList FromJson(std::string_view text);
  static GameList FromJsonValue(const nlohmann::json& value);
};

}  // namespace velmora::backend
