#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "backend/Game.h"
#include "engine/Component.h"

namespace velmora::storage {

// The three things that survive a restart, each one small file in the data
// directory: the session as the page posted it (LOGGED_IN_DATA.json), the
// installed games (GameAndVersion.json) and the unpacked web-bundle version
// (HTML_VERSION.json). Every call reads or replaces its file, except that the
// installed-games list is kept in memory: written through by SetGames, and
// read again only when its file changed on disk (replaced, rewritten,
// removed): a watch of the folder (FileChangeWatch) tells that with one read
// of its queue per call; where the system gives no watch, one stat per call
// does, which also reads again a file changed too recently to tell. The first call in a
// data directory removes what writes cut short by a crash left of these files
// (AtomicFile::RemoveOrphans). Checks it runs on the main thread.
// File-system failures throw std::filesystem::filesystem_error to the caller;
// a data directory that was never set is a std::logic_error.
class PreferenceStore : public velmora::engine::Component {
 public:
  // Stored byte for byte, readable and writable by the owner only.
  static void SetLoggedInData(std::string_view pData);
  static std::string GetLoggedInData();  // "" when none is stored
  static void RemoveLoggedInData();

  static void SetHtmlVersion(std::string_view pData);
  static std::string GetHtmlVersion();  // "0.0" when none is stored
  static void RemoveHtmlVersion();

  static void SetGames(const std::vector<backend::Game>& gameAndVersions);
  // A new list on every call; empty when the file is missing or empty, and
  // also, with a warning in the log, when it is not an installed-games list.
  // An entry that is not a whole game (not an object, a member of the wrong
  // type or out of range) is skipped with a warning; the others are read.
  // The warnings come when the file is read, not again while it is kept.
  static std::vector<backend::Game> GetGames();
  // The same list without a copy; valid until the store's next call.
  static const std::vector<backend::Game>& InstalledGames();
  static void RemoveGames();
};

}  // namespace velmora::storage
