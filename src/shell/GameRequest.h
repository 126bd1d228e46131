#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "backend/Game.h"

namespace Velmora::Extra {

// The payload of a game request ("CheckAvailability", "ReturnPlayUrl",
// "DownloadGame") read and checked before anything is looked up, downloaded
// or recorded. Pure: no runtime, no files.
class GameRequest {
 public:
  // The game, or why the request is refused (a text fit to show the page).
  std::optional<Game> game;
  std::string error;

  // The `Game` in `payload`. Refused: text that is not a JSON object, a
  // `gameType` that is not one safe folder name (IsSafeSegment) and a
  // `version` that is missing or not a number within the float range.
  static GameRequest Decode(std::string_view payload);

  // One folder name that stays where it is put: not empty, not "." or "..",
  // without "/", "\" or NUL.
  static bool IsSafeSegment(std::string_view name);

  // The version as the directory name and the play URL write it: general
  // numeric form with at most 7 significant digits (2 gives "2", 2.5 "2.5").
  static std::string VersionText(float version);

  inline static const std::string kUnreadable = "The game request could not be read.";
  inline static const std::string kBadGameType = "The game type is not a valid folder name.";
  inline static const std::string kBadVersion = "The game version is not a number.";
};

}  // namespace Velmora::Extra
