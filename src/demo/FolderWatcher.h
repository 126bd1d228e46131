#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>

#include "demo/QuietPeriod.h"

namespace velmora::demo {

// Watches a folder and everything beneath it with inotify, and calls
// `onQuiet` on its own thread once a burst of changes has been followed by
// `quiet` without any (QuietPeriod). Folders made or moved in later are
// watched too, and so is the folder itself being made again (as a bundler
// that empties its output folder does): its parent is watched for its name.
// A change made while `onQuiet` runs starts a new burst. Start and Stop on
// one thread; Stop joins.
class FolderWatcher {
 public:
  FolderWatcher(std::filesystem::path folder, std::chrono::milliseconds quiet,
                std::function<void()> onQuiet);
  ~FolderWatcher();
  FolderWatcher(const FolderWatcher&) = delete;
  FolderWatcher& operator=(const FolderWatcher&) = delete;

  // Starts watching; false with the reason in `why`.
  bool Start(std::string& why);
  void Stop();

 private:
  void Run();
  // Watches `folder` and the folders beneath it.
  void WatchTree(const std::filesystem::path& folder);
  // Reads the pending events; true when one of them is a change.
  bool ReadEvents();
  // Whether watch `watch` still watches the folder at the path it was made for.
  bool IsWatchedThere(int watch) const;

  struct Watched {
    std::filesystem::path path;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
  };

  std::filesystem::path folder_;
  std::function<void()> onQuiet_;
  QuietPeriod quiet_;
  int inotify_ = -1;
  int wake_ = -1;  // an eventfd that ends the thread
  int parentWatch_ = -1;
  std::map<int, Watched> watched_;  // by watch descriptor
  std::thread thread_;
};

}  // namespace velmora::demo
