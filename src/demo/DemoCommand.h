#pragma once

#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "demo/DemoBackend.h"
#include "demo/IndexPageCheck.h"
#include "demo/StepGate.h"
#include "demo/UpdatePanelAnswer.h"
#include "demo/WalkThroughPages.h"
#include "demo/DemoBundle.h"
#include "desktop/ShellOptions.h"
#include "engine/FrameHookHandle.h"

namespace CLI {
class App;
}

namespace velmora::engine {
class Runtime;
}  // namespace velmora::engine

namespace velmora::demo {

// `velmora-shell demo`: a built-in backend on a loopback address and the shell
// run against it, with the sample lobby and games or a developer's own
// folders. Without a display it walks through the whole flow by itself,
// printing each step and writing a screenshot of it, and exits 0 only when
// every step happened. Only steps that carry the run's secret count (see
// StepGate and WalkThroughPages). With --until-load it ends instead once the
// bundle's index page has loaded and its screenshot is written.
class DemoCommand {
 public:
  DemoCommand();
  void Register(CLI::App& app);
  bool Chosen() const;
  int Run();

  // The script that pages read at /demo-config.js of the local server: the
  // backend's address, whether to walk through by themselves, and the games.
  static std::string ConfigScript(const std::string& backendUrl, bool autoplay,
                                  const DemoCatalog& catalog);

 private:
  // The chosen or default data directory, prepared and not held by a running
  // shell; empty after its failure line.
  std::filesystem::path UsableDataDirectory() const;
  // The backend on port 4008 of the first loopback address that has it free.
  bool Listen();
  bool StartBackend(const std::filesystem::path& dataDirectory, bool autoplay);
  void AnnounceWalkThrough() const;
  desktop::ShellOptions ShellOptionsFor(const std::filesystem::path& dataDirectory, bool headless);
  // Ends the walk-through unfinished after the time-out.
  std::thread StartWatchdog();
  void OnStep(const StepReport& report);
  // Prints an accepted step, takes its screenshot, and finishes after "done".
  void Step(const std::string& printable, const std::string& name);
  // Follows the pages and the update panel each frame, on the main thread.
  void FollowShell(velmora::engine::Runtime& runtime);
  // With --watch: packs and reinstalls the bundle after each change.
  bool WatchBundle();
  void Screenshot(const std::string& step, int number);
  void Finish(bool completed);

  CLI::App* command_ = nullptr;
  std::string dataDirectory_;
  std::string bundleDirectory_;
  std::string gamesDirectory_;
  std::string screenshotsDirectory_ = "demo-screenshots";
  std::string screenshot_;
  std::string browser_;
  bool headless_ = false;
  bool debug_ = false;
  bool outdated_ = false;
  bool interactive_ = false;
  bool untilLoad_ = false;
  bool watch_ = false;
  double timeoutSeconds_ = 180;

  DemoBackend backend_;
  const StepGate gate_;
  std::unique_ptr<WalkThroughPages> pages_;     // set before the shell starts
  std::unique_ptr<IndexPageCheck> indexCheck_;  // with --until-load
  UpdatePanelAnswer updatePanel_;
  bool answerUpdatePanel_ = false;
  std::mutex mutex_;                             // guards what follows
  velmora::engine::Runtime* runtime_ = nullptr;  // while the shell runs
  // Touched on the main thread only, in work posted there:
  int pendingScreenshots_ = 0;
  velmora::engine::FrameHookHandle quitWhenDone_;
  velmora::engine::FrameHookHandle followShell_;
  std::condition_variable changed_;
  std::string lastStep_;
  int steps_ = 0;
  bool completed_ = false;
  bool finished_ = false;
  // Last, so that its watcher stops before what its callbacks use goes.
  std::unique_ptr<DemoBundle> bundle_;
};

}  // namespace velmora::demo
