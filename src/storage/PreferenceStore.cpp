#include "storage/PreferenceStore.h"

#include <sys/stat.h>

#include <array>
#include <filesystem>
#include <memory>
#include <set>
#include <stdexcept>
#include <utility>

#include "backend/GameList.h"
#include "backend/JsonFields.h"
#include "backend/RecordError.h"
#include "engine/Log.h"
#include "engine/MainThread.h"
#include "engine/Runtime.h"
#include "storage/AtomicFile.h"
#include "storage/DataDirectoryLayout.h"
#include "storage/FileChangeWatch.h"
#include "storage/FileStamp.h"

namespace velmora::storage {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kLoggedInData = DataDirectoryLayout::kSession;
constexpr std::string_view kGameAndVersion = DataDirectoryLayout::kInstalledGames;
constexpr std::string_view kHtmlVersion = DataDirectoryLayout::kBundleVersion;
constexpr std::string_view kNoHtmlVersion = "0.0";

constexpr std::array<std::string_view, 3> kNames = {kLoggedInData, kGameAndVersion, kHtmlVersion};

// A write cut short by a crash leaves its temporary file, which for the
// session holds the player's secrets; the first use of the store in a data
// directory removes them. The folder's identity counts, not only its name, so
// a new folder under an old name is cleaned too.
void RemoveOrphansOnce(const fs::path& data) {
  static std::set<std::pair<std::string, ino_t>> cleaned;
  struct stat info {};
  if (::stat(data.c_str(), &info) != 0) return;  // the file calls report the failure
  if (!cleaned.insert({data.string(), info.st_ino}).second) return;
  for (std::string_view name : kNames) {
    const fs::path path = data / name;
    if (const int removed = AtomicFile::RemoveOrphans(path); removed > 0) {
      velmora::engine::Log::Info("Removed " + std::to_string(removed) + " unfinished write(s) of " +
                                 path.string());
    }
  }
}

const fs::path& DataDirectoryOrThrow() {
  const fs::path& data = velmora::engine::Runtime::Current().DataDirectory();
  // An unset directory would put the session into whatever the working
  // directory happens to be.
  if (data.empty()) throw std::logic_error("PreferenceStore: the data directory is not set");
  return data;
}

fs::path PreferencePath(std::string_view name) {
  const fs::path& data = DataDirectoryOrThrow();
  RemoveOrphansOnce(data);
  return data / name;
}

// The installed-games list as last read or written, with the stamp of the
// file it came from: kept while the file's stamp stays the same.
struct KeptGames {
  fs::path path;
  std::string dataDirectory;               // the text `path` was made from
  FileStamp stamp;                         // where there is no watch
  std::unique_ptr<FileChangeWatch> watch;  // of `path`, begun before the read that filled `games`
  bool watchRefused = false;               // no watch could be had for this place
  bool trusted = false;                    // false: read the file on the next call
  std::vector<backend::Game> games;
};

KeptGames& Kept() {
  static KeptGames kept;
  return kept;
}

std::vector<backend::Game> ReadGames(const fs::path& path) {
  const std::optional<std::string> text = AtomicFile::Read(path);
  if (!text || text->empty()) return {};
  // The callers have no failure path. An unreadable list means no game is
  // known to be installed, and the next install writes a sound file; one bad
  // entry costs only that entry, so the next SetGames keeps the others.
  auto warn = [&](const std::string& what) {
    velmora::engine::Log::Warning("Installed-games file " + path.string() + " " + what);
  };
  nlohmann::json root;
  try {
    root = backend::JsonFields::ParseObject(*text, "Game_Root");
  } catch (const backend::RecordError& error) {
    warn(std::string("is not a games list; reading it as empty: ") + error.what());
    return {};
  }
  const auto list = root.find("gameList");
  if (list == root.end() || list->is_null()) return {};
  if (!list->is_array()) {
    warn(std::string("is not a games list; reading it as empty: gameList is ") + list->type_name());
    return {};
  }
  std::vector<backend::Game> games;
  for (size_t i = 0; i < list->size(); ++i) {
    try {
      // Entry by entry: an entry with a member of the wrong type is skipped,
      // not read half.
      const backend::JsonFields::StrictScope strict;
      games.push_back(backend::Game::FromJsonValue((*list)[i]));
    } catch (const backend::RecordError& error) {
      warn("has a bad entry gameList[" + std::to_string(i) + "], skipped: " + error.what());
    }
  }
  return games;
}

}  // namespace

void PreferenceStore::SetLoggedInData(std::string_view pData) {
  engine::CheckMainThread();
  AtomicFile::Write(PreferencePath(kLoggedInData), pData, AtomicFile::Access::OwnerOnly);
}

std::string PreferenceStore::GetLoggedInData() {
  engine::CheckMainThread();
  return AtomicFile::Read(PreferencePath(kLoggedInData)).value_or("");
}

void PreferenceStore::RemoveLoggedInData() { fs::remove(PreferencePath(kLoggedInData)); }

void PreferenceStore::SetHtmlVersion(std::string_view pData) {
  engine::CheckMainThread();
  AtomicFile::Write(PreferencePath(kHtmlVersion), pData);
}

std::string PreferenceStore::GetHtmlVersion() {
  engine::CheckMainThread();
  return AtomicFile::Read(PreferencePath(kHtmlVersion)).value_or(std::string(kNoHtmlVersion));
}

void PreferenceStore::RemoveHtmlVersion() { fs::remove(PreferencePath(kHtmlVersion)); }

void PreferenceStore::SetGames(const std::vector<backend::Game>& gameAndVersions) {
  engine::CheckMainThread();
  backend::GameList root;
  root.gameList = gameAndVersions;
  KeptGames& kept = Kept();
  kept.trusted = false;  // until the write is known to have landed
  fs::path path = PreferencePath(kGameAndVersion);
  AtomicFile::Write(path, root.ToJson());
  // Written through: what was written is what the file holds now. No one else
  // writes in the same tick: the data directory belongs to one shell (its lock).
  // With a watch, the write's own notes make the next look read the file once.
  kept.stamp = FileStamp::Of(path);
  kept.games = gameAndVersions;
  if (kept.dataDirectory != DataDirectoryOrThrow().native()) {
    kept.watch.reset();
    kept.watchRefused = false;
  }
  kept.path = std::move(path);
  kept.dataDirectory = DataDirectoryOrThrow().native();
  kept.trusted = kept.stamp.exists;
}

std::vector<backend::Game> PreferenceStore::GetGames() {
  engine::CheckMainThread();
  return InstalledGames();
}

const std::vector<backend::Game>& PreferenceStore::InstalledGames() {
  engine::CheckMainThread();
  KeptGames& kept = Kept();
  const fs::path& data = DataDirectoryOrThrow();
  // The path is made once per directory, not for every look.
  const bool samePlace = !kept.path.empty() && kept.dataDirectory == data.native();
  if (samePlace && kept.watch && kept.watch->Watching()) {
    // One look at the watch's queue, not a stat, while nothing changed.
    const bool changed = kept.watch->Changed();
    if (kept.watch->Watching()) {
      if (kept.trusted && !changed) return kept.games;
      kept.games = ReadGames(kept.path);
      kept.trusted = true;
      return kept.games;
    }
  }
  fs::path path = samePlace ? kept.path : data / kGameAndVersion;
  if (!samePlace) kept.watchRefused = false;
  if (!samePlace || ((!kept.watch || !kept.watch->Watching()) && !kept.watchRefused)) {
    // Begun before the read: whatever changes the file from here on is seen.
    kept.watch = std::make_unique<FileChangeWatch>(path);
    // Where the system gives none, this place is looked at by stat from now on.
    kept.watchRefused = !kept.watch->Watching();
  }
  const bool watching = kept.watch->Watching();
  const FileStamp stamp = watching ? FileStamp{} : FileStamp::Of(path);
  if (!watching && kept.trusted && stamp == kept.stamp && (samePlace || path == kept.path)) {
    return kept.games;
  }
  RemoveOrphansOnce(data);
  kept.games = ReadGames(path);
  kept.path = std::move(path);
  kept.dataDirectory = data.native();
  kept.stamp = stamp;
  // Without a watch, a file changed in this very tick may change again unseen:
  // read it again next time.
  kept.trusted = watching || (stamp.exists && !stamp.IsRecent());
  return kept.games;
}

void PreferenceStore::RemoveGames() {
  Kept().trusted = false;
  fs::remove(PreferencePath(kGameAndVersion));
}

}  // namespace velmora::storage
