#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "demo/DemoBackend.h"
#include "demo/FolderWatcher.h"
#include "engine/Result.h"

namespace velmora::engine {
class Runtime;
}

namespace velmora::demo {

// The web bundle the demo backend serves, packed as `velmora-shell pack`
// publishes it (update/BundlePacker), so the shell meets what a real
// backend or static host serves: one pack per version, under the data
// directory's demo-backend/packs, served under /packs/<version>.
//
// Watching, it packs the pages again after each burst of changes (300 ms of
// quiet) as the next version, has the backend advertise it, and hands the
// pack to `published` on the watcher's thread (an unchanged content, as an
// editor's save of the same bytes, makes none); Reinstall then puts it in
// place in the running shell and reloads the dashboard's page, whose session
// the shell hands over again as after any load.
class DemoBundle {
 public:
  using Published = std::function<void(const PackedBundle& pack)>;
  // One line saying why the pages could not be packed again.
  using Failed = std::function<void(const std::string& line)>;

  static constexpr std::chrono::milliseconds kQuiet{300};

  // `pages`: the bundle's build folder; packs and the versions file go to
  // the demo's folder in `dataDirectory`.
  DemoBundle(std::filesystem::path pages, std::filesystem::path dataDirectory,
             DemoBackend& backend);
  ~DemoBundle();
  DemoBundle(const DemoBundle&) = delete;
  DemoBundle& operator=(const DemoBundle&) = delete;

  // Packs the pages as `version` and has the backend advertise the pack.
  // Earlier runs' packs are removed first. A failure says why in one line.
  engine::Result PublishFirst(int version);

  // Starts watching the pages; false with the reason in `why`. Both
  // callbacks run on the watcher's thread; after a failure the pack before
  // stays advertised.
  bool Watch(Published published, Failed failed, std::string& why);
  void StopWatching();

  // On the main thread: installs `pack` into the shell's data directory as
  // the splash would have, then has the page host reload its page. Logs a
  // failure and leaves the bundle in place as it was.
  static void Reinstall(engine::Runtime& runtime, const PackedBundle& pack);

 private:
  // Packs the pages as `version` into `pack` and has the backend advertise it.
  engine::Result Publish(int version, PackedBundle& pack);
  // After a burst of changes: the next version, when the content changed.
  void Repack();

  std::filesystem::path pages_;
  std::filesystem::path versionsFile_;
  std::filesystem::path packs_;
  DemoBackend& backend_;
  Published published_;
  Failed failed_;
  int version_ = 0;  // the one advertised
  std::unique_ptr<FolderWatcher> watcher_;
};

}  // namespace velmora::demo
