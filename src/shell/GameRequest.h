#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "backend/Game.h"

namespace velmora::shell {

// The payload of a game request ("CheckAvailability", "ReturnPlayUrl",
// "DownloadGame") read and checked before anything is looked up, downloaded
// or recorded. Pure: no runtime, no files.
class GameRequest {
 public:
  // The game, or why the request is refused (a text fit to show the page).
  std::optional<backend::Game> game;
  std::string error;
  // The package's SHA-256 as the payload's `sha256` gave it; "" when absent
  // (missing, null or empty). A value that is not text is kept in a form
  // that is never 64 hex digits, so it fails the download's check.
  std::string sha256;

  // The `Game` in `payload`. Refused: text that is not a JSON object, a
  // `gameType` that is not one safe folder name (IsSafeSegment), that is
  // longer than the file system lets a folder name be, or that names
  // one of the shell's own entries of the data directory (IsShellName), and a
  // `version` that is missing or not a number within the float range.
  static GameRequest Decode(std::string_view payload);

  // Whether a game installed under `name` would land on the shell's own
  // files: the names DataDirectoryLayout's GameRequest reader refuses (a
  // hidden name, or one of the data directory's fixed names, compared exactly).
  static bool IsShellName(std::string_view name);

  // One folder name that stays where it is put: not empty, not "." or "..",
  // without "/", "\" or NUL.
  static bool IsSafeSegment(std::string_view name);

  // The longest folder name the file system takes, in bytes.
  static constexpr std::size_t kMaxNameBytes = 255;

  // The version as the directory name and the play URL write it: general
  // numeric form with at most 7 significant digits (2 gives "2", 2.5 "2.5").
  static std::string VersionText(float version);

  // `segment` as one path segment of a URL: every byte outside
  // A-Z a-z 0-9 - . _ ~ as %XX (uppercase hex). The local server decodes a
  // path once, so the encoded segment names the folder `segment`.
  static std::string EncodeSegment(std::string_view segment);

  inline static const std::string kUnreadable = "The game request could not be read.";
  inline static const std::string kBadGameType = "The game type is not a valid folder name.";
  inline static const std::string kLongGameType =
      "The game type is longer than a folder name may be.";
  inline static const std::string kShellName = "The game type names one of the shell's own files.";
  inline static const std::string kBadVersion = "The game version is not a number.";
};

}  // namespace velmora::shell
