#include "shell/GameRequest.h"

#include <cmath>
#include <cstdio>

#include "backend/RecordError.h"

namespace Velmora::Extra {

GameRequest GameRequest::Decode(std::string_view payload) {
  GameRequest request;
  Game game;
  try {
    game = Game::FromJson(payload);
  } catch (const RecordError&) {
    request.error = kUnreadable;
    return request;
  }
  if (!IsSafeSegment(game.gameType)) {
    request.error = kBadGameType;
  } else if (!std::isfinite(game.version)) {
    request.error = kBadVersion;
  } else {
    request.game = std::move(game);
  }
  return request;
}

bool GameRequest::IsSafeSegment(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  return name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

std::string GameRequest::VersionText(float version) {
  char text[32];
  std::snprintf(text, sizeof text, "%.7G", static_cast<double>(version));
  return text;
}

}  // namespace Velmora::Extra
