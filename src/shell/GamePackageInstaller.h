#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "archive/ExtractionLimits.h"
#include "backend/Game.h"
#include "engine/Result.h"

namespace velmora::shell {

// Puts a downloaded game archive in place as one step the page can rely on:
// the archive is unpacked (mapped into memory, not read into a buffer) into a
// staging folder beside the target, checked for its start page "index.html"
// at the top, and only then moved to the target, replacing an older copy.
// A failure leaves the target as it was and removes the staging folder (and
// the game's folder when this install created it), so the page is never
// sent to a half-installed game. An archive beyond `limits` or the free
// space is refused before anything of it is written, with the reason in the
// message. One install at a time.
class GamePackageInstaller {
 public:
  // A failure's message is fit to show the page. Blocks the calling thread
  // while unpacking; checks it runs on the main thread.
  static engine::Result Install(const std::filesystem::path& archive,
                                const std::filesystem::path& target,
                                const archive::ExtractionLimits& limits);
  // The same, on any thread (a worker's, so the main thread keeps its
  // frames), the caller seeing to one install at a time; with `debug`, each
  // entry's lines are logged.
  static engine::Result InstallFiles(const std::filesystem::path& archive,
                                     const std::filesystem::path& target,
                                     const archive::ExtractionLimits& limits, bool debug);

  // Removes an installed version's folder, and its game's folder once that
  // is empty. Failures are logged; never throws.
  static void RemoveVersion(const std::filesystem::path& target);

  // The start-up pass over the data directory `data`: what an interrupted
  // install left beside a version (a staging folder is removed; an aside
  // copy whose version is missing is put back, any other removed), and, in
  // the folder of each game in `recorded`, every version folder the record
  // no longer names (an older version retired while its page was shown).
  // Logs one line with the count when there was anything; never throws.
  static int RemoveLeftovers(const std::filesystem::path& data,
                             const std::vector<backend::Game>& recorded);

  inline static const std::string kUnpackFailed = "The game package could not be unpacked.";
  // Followed by ": " and the refusal ("not enough free space: ...").
  inline static const std::string kRefused = "The game package could not be unpacked";
  inline static const std::string kNoStartPage = "The game package has no index.html at its top.";
  inline static const std::string kNotPlaced = "The game package could not be put in place.";
};

}  // namespace velmora::shell
