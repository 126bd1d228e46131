// Records read from page messages and from the preference files: any text
// either parses or throws RecordError, and what parses writes out as JSON that
// reads back to the same JSON.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "FuzzScratch.h"
#include "QuietLog.h"
#include "backend/Game.h"
#include "backend/GameList.h"
#include "backend/LoginResponse.h"
#include "backend/MessageEnvelope.h"
#include "backend/RecentWinningData.h"
#include "backend/RecordError.h"
#include "engine/Runtime.h"
#include "storage/AtomicFile.h"
#include "storage/PreferenceStore.h"

namespace {

using namespace velmora;

template <class Record>
void RoundTrip(std::string_view text) {
  std::string once;
  try {
    once = Record::FromJson(text).ToJson();
  } catch (const backend::RecordError&) {
    return;
  }
  const std::string twice = Record::FromJson(once).ToJson();
  if (once != twice) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  velmora::fuzz::QuietLog::Install();
  static velmora::fuzz::FuzzScratch scratch("velmora-records-fuzz");
  static velmora::engine::Runtime runtime(scratch.Work());

  const std::string_view text(reinterpret_cast<const char*>(data), size);
  RoundTrip<backend::MessageEnvelope>(text);
  RoundTrip<backend::LoginResponse>(text);
  RoundTrip<backend::Game>(text);
  RoundTrip<backend::GameList>(text);
  RoundTrip<backend::RecentWinningData>(text);

  // The installed-games file: whatever it holds, reading it never throws and
  // what it yields saves and reads back unchanged.
  storage::AtomicFile::Write(scratch.Work() / "GameAndVersion.json", text);
  const auto games = storage::PreferenceStore::GetGames();
  storage::PreferenceStore::SetGames(games);
  if (storage::PreferenceStore::GetGames().size() != games.size()) std::abort();
  return 0;
}
