/*
 * Runs the shell against a backend in the same process and, when headless, follows the sample flow
 * to its end. Run picks the data directory, starts the backend, then runs the shell on the calling
 * thread and afterwards shuts down the watcher, the watchdog and the backend in that order. Steps
 * come in from the backend's thread and from the update panel; they meet in Step, and a last one
 * leads to Finish. mutex_ guards the state these threads share, and work for the shell is posted
 * through runtime_, which is null outside the shell's run.
 */
#include "demo/DemoCommand.h"

#include <fmt/format.h>

#include <CLI/CLI.hpp>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <nlohmann/json.hpp>
#include <thread>

#include "demo/DemoArchive.h"
#include "demo/DemoBundle.h"
#include "demo/DemoVersions.h"
#include "desktop/DataDirectory.h"
#include "desktop/InstalledAssets.h"
#include "desktop/ShellApplication.h"
#include "desktop/ShellOptions.h"
#include "engine/Log.h"
#include "engine/Runtime.h"
#include "storage/AtomicFile.h"
#include "storage/DataDirectoryLayout.h"
#include "text/Ascii.h"
#include "webview/WebView.h"

#ifndef VELMORA_DEMO_ASSETS
#error "VELMORA_DEMO_ASSETS names the sample content's folder"
#endif

namespace velmora::demo {

namespace fs = std::filesystem;

namespace {

constexpr unsigned short kDevLocalPort = 4008;  // fixed by the DevLocal environment
// Beside the bundle at the top of the served folder, so that the backend's
// address or the walk-through switch never make a new bundle version.
constexpr std::string_view kConfigScript = storage::DataDirectoryLayout::kDemoConfig;

// A variable that is set but empty counts as no display.
bool HasDisplay() {
  const char* x = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  return (x && *x) || (wayland && *wayland);
}

// A file name for a step: its number and its words.
std::string StepFileName(int number, const std::string& step) {
  // Each run of other characters becomes a single dash: step 3, "Open Game: Snake", gives
  // "03-open-game-snake.png". Leading ones are dropped.
  std::string slug;
  for (char c : step) {
    const bool word = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (word) {
      // Setting bit 0x20 lowers a letter and leaves a digit as it is, since digits already have
      // it.
      slug += static_cast<char>(c | 0x20);
    } else if (!slug.empty() && slug.back() != '-') {
      slug += '-';
    }
    // The cut may fall just after a dash, which the loop below removes.
    if (slug.size() >= 40) break;
  }
  while (!slug.empty() && slug.back() == '-') slug.pop_back();
  // A step without any ASCII letter or digit leaves nothing, hence the fallback word.
  return fmt::format("{:02}-{}.png", number, slug.empty() ? "step" : slug);
}

std::string NextVersionName(const std::string& version) {
  // One whole version above the application's own, so the update panel shows.
  return fmt::format("{}", std::strtod(version.c_str(), nullptr) + 1.0);
}

}  // namespace

// The panel's steps come from this process, so they go straight to Step and not through the gate
// that OnStep applies.
DemoCommand::DemoCommand() : updatePanel_([this](const std::string& step) { Step(step, step); }) {}

// The options write into this object's members when the command line is parsed, so the object has
// to outlive the parsing. The members' initial values are the defaults.
void DemoCommand::Register(CLI::App& app) {
  command_ = app.add_subcommand(
      "demo", "Runs the shell against a built-in demo backend with a sample lobby and games");
  command_
      ->add_option(
          "--data-dir", dataDirectory_,
          "The demo's data directory (default: the user's data directory, velmora-shell-demo)")
      ->type_name("DIR");
  command_
      ->add_option("--bundle", bundleDirectory_,
                   "Serve this web bundle folder (its pages under DIR/build) instead of the sample")
      ->type_name("DIR")
      ->check(CLI::ExistingDirectory);
  command_
      ->add_option(
          "--games", gamesDirectory_,
          "Serve the games of this folder (one sub-folder per game type) instead of the samples")
      ->type_name("DIR")
      ->check(CLI::ExistingDirectory);
  // needs looks the other option up by name at once, so --bundle has to be registered before this
  // flag.
  command_
      ->add_flag("--watch", watch_,
                 "Pack DIR/build again when a file in it changes, and reload the page")
      ->needs("--bundle");
  command_->add_flag("--outdated", outdated_,
                     "Report a newer application package, so the update panel shows");
  command_->add_flag("--headless", headless_,
                     "No window, even with a display: walk through the flow by itself");
  command_->add_flag("--interactive", interactive_, "Never walk through the flow by itself");
  command_->add_flag("--until-load", untilLoad_,
                     "Headless, without the walk-through: exit 0 once the bundle's index page has "
                     "loaded and its screenshot is written to the --screenshots folder");
  command_
      ->add_option("--screenshot", screenshot_, "A PNG of the page each time a page load finishes")
      ->type_name("FILE");
  command_
      ->add_option("--screenshots", screenshotsDirectory_,
                   "Where the walk-through writes a screenshot of each step")
      ->type_name("DIR")
      ->capture_default_str();
  // The lower bound keeps the watchdog from firing at once; the upper one is a day.
  command_->add_option("--timeout", timeoutSeconds_, "Seconds the walk-through may take")
      ->type_name("SECONDS")
      ->capture_default_str()
      ->check(CLI::Range(1.0, 86400.0));
  command_->add_option("--browser", browser_, "The Chromium executable")->type_name("PATH");
  command_->add_flag("--debug", debug_, "Debug mode: the shell's debug log lines and toasts");
}

// False as well when Register was never called and there is no command yet.
bool DemoCommand::Chosen() const { return command_ && command_->parsed(); }

// Builds a script that assigns a JSON object to a global variable. The archive URLs have the form
// that DemoBackend::Route answers. dump throws on text that is not UTF-8, such as an odd folder
// name; StartBackend catches that.
std::string DemoCommand::ConfigScript(const std::string& backendUrl, bool autoplay,
                                      const DemoCatalog& catalog) {
  nlohmann::ordered_json games = nlohmann::ordered_json::array();
  for (const auto& game : catalog.games) {
    games.push_back({{"gameType", game.name},
                     {"title", game.title},
                     {"version", game.version},
                     {"zipUrl", backendUrl + "/archives/" + game.name + ".zip"}});
  }
  const nlohmann::ordered_json config = {
      {"backend", backendUrl}, {"autoplay", autoplay}, {"games", games}};
  return "// Written by the demo backend at start.\nwindow.VELMORA_DEMO = " + config.dump(2) +
         ";\n";
}

namespace {

// One catalog item a game folder with an index.html at its top.
void CollectGames(const fs::path& games, DemoVersions& versions, DemoCatalog& catalog) {
  std::vector<fs::path> gameFolders;
  for (const auto& entry : fs::directory_iterator(games)) {
    if (entry.is_directory()) gameFolders.push_back(entry.path());
  }
  // A directory is listed in no set order; sorting makes the published list the same on every run.
  std::sort(gameFolders.begin(), gameFolders.end());
  for (const auto& folder : gameFolders) {
    const auto files = DemoArchive::Collect(folder, "");
    if (!files.contains("index.html")) {
      std::cerr << "velmora-shell demo: skipping " << folder.string()
                << ": no index.html at its top\n";
      continue;
    }
    DemoCatalog::Item game;
    // The folder's name is the game type, the archive's name and part of the key for its version,
    // so renaming a folder makes it another game.
    game.name = folder.filename().string();
    game.title = game.name;
    // A listed folder always has a name, so there is a first character: "snake" is shown as
    // "Snake".
    game.title[0] = text::Ascii::ToUpper(game.title[0]);
    // The "game:" prefix keeps a folder called "bundle" from sharing the web bundle's key.
    game.version = versions.VersionOf("game:" + game.name, DemoArchive::Fingerprint(files));
    game.archive = DemoArchive::Zip(files);
    catalog.games.push_back(std::move(game));
  }
}

// The bundle's pages under `bundle`/build; false when it has no index.html.
bool CollectBundle(const fs::path& bundle, DemoVersions& versions, DemoCatalog& catalog) {
  // Leaves the item's archive empty: PublishFirst puts a pack in its place before the backend
  // starts to answer.
  auto files = DemoArchive::Collect(bundle / "build", "build/");
  if (!files.contains("build/index.html")) {
    std::cerr << "velmora-shell demo: " << (bundle / "build").string() << " has no index.html\n";
    return false;
  }
  catalog.bundle.name = "build";
  catalog.bundle.title = "web bundle";
  // DemoBundle::Repack looks up the same key, so both count versions in one sequence.
  catalog.bundle.version = versions.VersionOf("bundle", DemoArchive::Fingerprint(files));
  return true;
}

}  // namespace

bool DemoCommand::Listen() {
  // 127.0.0.1:4008 first; the whole of 127.0.0.0/8 is loopback, so another
  // address there keeps the environment's fixed port.
  for (int last = 1; last < 255; ++last) {
    if (backend_.Listen(fmt::format("127.0.0.{}", last), kDevLocalPort)) return true;
  }
  std::cerr << "velmora-shell demo: no loopback address has port " << kDevLocalPort
            << " free; stop what uses it and try again\n";
  return false;
}

// Listening comes first because the pack and the config script both contain the backend's URL;
// serving comes last, when the catalog is complete. A false return has already printed its reason.
bool DemoCommand::StartBackend(const fs::path& dataDirectory, bool autoplay) {
  if (!Listen()) return false;

  const fs::path assets = desktop::InstalledAssets::Folder("demo", VELMORA_DEMO_ASSETS);
  DemoVersions versions(dataDirectory / storage::DataDirectoryLayout::kDemoBackend /
                        "versions.json");
  DemoCatalog catalog;
  try {
    CollectGames(gamesDirectory_.empty() ? assets / "games" : fs::path(gamesDirectory_), versions,
                 catalog);
    const fs::path bundle =
        bundleDirectory_.empty() ? assets / "bundle" : fs::path(bundleDirectory_);
    if (!CollectBundle(bundle, versions, catalog)) return false;
    // Served as `pack` publishes it, and packed again on changes with --watch.
    bundle_ = std::make_unique<DemoBundle>(bundle / "build", dataDirectory, backend_);
    // Runs before versions.Save, so a failed pack leaves the versions file as it was.
    if (const auto packed = bundle_->PublishFirst(catalog.bundle.version); !packed) {
      std::cerr << "velmora-shell demo: " << packed.Message() << "\n";
      return false;
    }
    // Written before Run starts the watch, since Repack opens its own DemoVersions on the same
    // file.
    versions.Save();
    // Every page may read where the backend is and what it serves.
    storage::AtomicFile::Write(dataDirectory / kConfigScript,
                               ConfigScript(backend_.BaseUrl(), autoplay, catalog));
  } catch (const std::exception& error) {
    std::cerr << "velmora-shell demo: " << error.what() << "\n";
    return false;
  }

  const std::string appVersion = core::ShellSettings::FromBuild().appVersion;
  catalog.apkVersionCode = outdated_ ? NextVersionName(appVersion) : appVersion;
  // One line of text with the version in it, not a package that could be installed.
  catalog.apk = "Velmora shell demo package " + catalog.apkVersionCode + "\n";

  std::cout << "Demo backend at " << backend_.BaseUrl() << ": web bundle version "
            << catalog.bundle.version;
  for (const auto& game : catalog.games) std::cout << ", " << game.name << " " << game.version;
  std::cout << ", package " << catalog.apkVersionCode << std::endl;
  // The catalog is moved away here, so whatever prints or reads it has to come earlier. The
  // handler runs on the backend's thread.
  backend_.Serve(std::move(catalog), [this](const StepReport& step) { OnStep(step); });
  return true;
}

// Refused reports are logged and go no further: they get no number and cannot end the
// walk-through.
void DemoCommand::OnStep(const StepReport& report) {
  const StepGate::Verdict verdict = gate_.Check(report);
  if (verdict != StepGate::Verdict::Accepted) {
    velmora::engine::Log::Warning(StepGate::RefusalLine(report, verdict));
    return;
  }
  // The printable form goes to the console, while the plain name decides what the step triggers.
  Step(StepGate::Printable(report), report.name);
}

// Numbers a step, prints it and asks for its screenshot. Once the run has finished, and throughout
// --until-load, steps are ignored.
void DemoCommand::Step(const std::string& printable, const std::string& name) {
  int number = 0;
  {
    // Held for this block only, because Screenshot and Finish take mutex_ themselves.
    std::lock_guard lock(mutex_);
    if (finished_ || untilLoad_) return;
    number = ++steps_;
    lastStep_ = printable;
  }
  std::cout << "demo step " << number << ": " << printable << std::endl;
  // Before Finish, so that the last step's screenshot is asked for before the quitting is.
  Screenshot(name, number);
  if (name == "done") Finish(true);
  // Opening the installer is the end of the update flow, so the closing step is added here under
  // its own number: after step 7, "done" is step 8 and finishes the run.
  if (name == UpdatePanelAnswer::kInstallerOpened) Step("done", "done");
}

void DemoCommand::FollowShell(velmora::engine::Runtime& runtime) {
  if (pages_) pages_->Follow(runtime);
  if (answerUpdatePanel_) updatePanel_.Follow(runtime);
}

// Can be called from any of the threads that report steps; the picture itself is taken in work
// posted to the runtime. Without a screenshots folder or a running shell it does nothing.
void DemoCommand::Screenshot(const std::string& step, int number) {
  if (screenshotsDirectory_.empty()) return;
  const fs::path path = fs::path(screenshotsDirectory_) / StepFileName(number, step);
  // Held while posting, so that afterLastFrame cannot clear runtime_ between the test and its use.
  std::lock_guard lock(mutex_);
  if (!runtime_) return;
  runtime_->Post([this, path] {
    auto* view = runtime_->FindFirstActive<velmora::webview::WebView>();
    if (!view || !view->Page()) return;
    // Counted before the request, because the callback below takes the count down again; the pump
    // in Finish waits for zero.
    ++pendingScreenshots_;
    view->Page()->Screenshot(path, [this, path](const velmora::engine::Result& written) {
      --pendingScreenshots_;
      if (!written) {
        velmora::engine::Log::Warning("Demo screenshot " + path.string() +
                                      " failed: " + written.Message());
      }
    });
  });
}

// Ends the run once: the first call settles completed_, and later ones return. The final step, the
// index page check and the watchdog may compete for it.
void DemoCommand::Finish(bool completed) {
  {
    std::lock_guard lock(mutex_);
    if (finished_) return;
    finished_ = true;
    completed_ = completed;
  }
  // Wakes the watchdog, whose wait ends when finished_ is set.
  changed_.notify_all();
  std::lock_guard lock(mutex_);
  if (!runtime_) return;
  runtime_->Post([this] {
    // The shell closes once the screenshots asked for are written (or after
    // a few seconds, should the browser not answer).
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    quitWhenDone_ = runtime_->AddPump(
        [this, deadline] {
          // Returning without quitting keeps the pump in place, so the count is looked at again on
          // a later turn.
          if (pendingScreenshots_ > 0 && std::chrono::steady_clock::now() < deadline) return;
          if (pendingScreenshots_ > 0) {
            velmora::engine::Log::Warning("Demo: closing with screenshots still unanswered");
          }
          runtime_->Quit();
        },
        "demo: quit after the last screenshot");
  });
}

// Gives an empty path for every failure, with the reason already on stderr, so the caller just
// ends with status 1.
fs::path DemoCommand::UsableDataDirectory() const {
  fs::path dataDirectory = dataDirectory_;
  if (dataDirectory.empty()) {
    const fs::path shellDefault = desktop::DataDirectory::Default();
    if (shellDefault.empty()) {
      std::cerr << "velmora-shell demo: no data directory: set HOME or pass --data-dir DIR\n";
      return {};
    }
    // Beside the shell's own directory and not inside it, so the demo does not mix with the user's
    // data.
    dataDirectory = shellDefault.parent_path() / "velmora-shell-demo";
  }
  const std::string shown = dataDirectory.string();
  // Nothing of a directory that a running shell holds is touched; the
  // shell takes the lock itself when it starts.
  desktop::DataDirectory probe;
  std::string why;
  switch (probe.Claim(dataDirectory, why)) {
    case desktop::DataDirectory::ClaimResult::Claimed:
      break;
    case desktop::DataDirectory::ClaimResult::Unusable:
      std::cerr << "velmora-shell demo: the data directory " << shown << " cannot be used (" << why
                << "); choose another with --data-dir DIR\n";
      return {};
    case desktop::DataDirectory::ClaimResult::InUse:
      std::cerr << "velmora-shell demo: another velmora-shell is running with the data directory "
                << dataDirectory.string() << "; end it or choose another with --data-dir DIR\n";
      return {};
    case desktop::DataDirectory::ClaimResult::LockFailed:
      std::cerr << "velmora-shell demo: the data directory " << dataDirectory.string()
                << " cannot be locked (" << why << "); choose another with --data-dir DIR\n";
      return {};
  }
  return dataDirectory;
}

// Tells the user beforehand what will end the run, and makes the screenshots folder before the
// first picture is written.
void DemoCommand::AnnounceWalkThrough() const {
  if (untilLoad_) {
    std::cout << "Ending once the bundle's index page has loaded, or after " << timeoutSeconds_
              << " s" << std::endl;
  } else if (!bundleDirectory_.empty()) {
    std::cout << "Without a display the walk-through ends when a page of your bundle reports the "
                 "step \"done\" (see README.md, \"The demo\"), or after "
              << timeoutSeconds_ << " s" << std::endl;
  }
  if (!screenshotsDirectory_.empty()) {
    std::error_code error;
    fs::create_directories(screenshotsDirectory_, error);
    std::cout << (untilLoad_ ? "The index page's screenshot goes to "
                             : "Walking through the demo by itself; screenshots go to ")
              << fs::absolute(screenshotsDirectory_).string() << std::endl;
  }
}

// Needs a listening backend, as the host comes from its URL. The callbacks capture this object, so
// it has to outlive the shell's run.
desktop::ShellOptions DemoCommand::ShellOptionsFor(const fs::path& dataDirectory, bool headless) {
  desktop::ShellOptions options;
  options.dataDirectory = dataDirectory;
  options.settings.environment = "DevLocal";
  options.settings.devLocalHost = backend_.BaseUrl().substr(7, backend_.BaseUrl().rfind(':') - 7);
  options.settings.isDebug = debug_;
  options.headless = headless;
  options.browser = browser_;
  options.screenshot = screenshot_;
  options.beforeFirstScene = [this](velmora::engine::Runtime& runtime) {
    followShell_ = runtime.AddPump(
        [this, &runtime] { FollowShell(runtime); }, "demo: follow the shell",
        [this, &runtime] {
          // The update panel's answer looks every frame; the pages only for a new view.
          if (answerUpdatePanel_) return velmora::engine::kWorkNextFrame;
          return !pages_ || pages_->Following(runtime) ? velmora::engine::kNoWorkDue
                                                       : velmora::engine::kWorkNextFrame;
        });
    // From here on other threads may post to the runtime, so the pointer is set under the lock.
    std::lock_guard lock(mutex_);
    runtime_ = &runtime;
  };
  options.afterLastFrame = [this](velmora::engine::Runtime&) {
    // The pumps go while the runtime still exists. Clearing the pointer matters because the
    // backend's thread runs on until Run stops it and may still report steps.
    followShell_.Reset();
    quitWhenDone_.Reset();
    std::lock_guard lock(mutex_);
    runtime_ = nullptr;
  };
  return options;
}

// Gives the run timeoutSeconds_ to finish, then says where it stopped and ends it as not
// completed.
std::thread DemoCommand::StartWatchdog() {
  return std::thread([this] {
    std::unique_lock lock(mutex_);
    // Returns the predicate's value, so a run that finished before this thread began to wait is
    // noticed too.
    const bool done = changed_.wait_for(lock, std::chrono::duration<double>(timeoutSeconds_),
                                        [this] { return finished_; });
    if (done) return;
    // Copied under the lock, since a late step may still change lastStep_ while the message is
    // printed.
    const std::string last =
        lastStep_.empty() ? "before the first step" : "after \"" + lastStep_ + "\"";
    // Finish locks the same mutex, so it has to be free before the call below.
    lock.unlock();
    if (untilLoad_) {
      std::cerr << "velmora-shell demo: the bundle's index page did not load within "
                << timeoutSeconds_ << " s\n";
    } else {
      std::cerr << "velmora-shell demo: the walk-through stopped " << last << "\n";
    }
    Finish(false);
  });
}

// Both callbacks run on the watcher's thread, so the reinstall is posted to the runtime and not
// done on the spot.
bool DemoCommand::WatchBundle() {
  std::string why;
  const bool watching = bundle_->Watch(
      [this](const PackedBundle& pack) {
        std::cout << "Demo backend: web bundle version " << pack.version << " packed from "
                  << bundleDirectory_ << "; reloading the page" << std::endl;
        std::lock_guard lock(mutex_);
        if (auto* runtime = runtime_) {
          // The posted work holds its own copy of the pack, as the reference ends with this
          // callback. With no shell running the new pack is advertised but no page is reloaded.
          runtime->Post([runtime, pack] { DemoBundle::Reinstall(*runtime, pack); });
        }
      },
      [](const std::string& line) { std::cerr << "velmora-shell demo: " << line << std::endl; },
      why);
  if (!watching) std::cerr << "velmora-shell demo: cannot watch the bundle: " << why << "\n";
  return watching;
}

// Exit status: 1 when the start fails; the shell's own status when the user ends the run or a
// signal stopped it; otherwise 0 or 1 by whether the run reached its goal.
int DemoCommand::Run() {
  desktop::DataDirectory::KeepCreationsPrivate();
  const fs::path dataDirectory = UsableDataDirectory();
  if (dataDirectory.empty()) return 1;

  const bool headless = headless_ || untilLoad_ || !HasDisplay();
  // With --headless --interactive there is no window and no walk-through, so the shell runs until
  // it is stopped. --until-load is headless too, but waits for a page and not for steps.
  const bool autoplay = headless && !interactive_ && !untilLoad_;
  const bool endsByItself = autoplay || untilLoad_;
  // Set before the shell starts, because the pump made in ShellOptionsFor reads it.
  answerUpdatePanel_ = autoplay && outdated_;
  if (!StartBackend(dataDirectory, autoplay)) return 1;
  if (endsByItself) AnnounceWalkThrough();
  WalkThroughPages::Events events;
  if (untilLoad_) {
    // The check ends the run itself through Finish. An empty path stands for no screenshot folder.
    indexCheck_ = std::make_unique<IndexPageCheck>(
        screenshotsDirectory_.empty() ? fs::path() : fs::path(screenshotsDirectory_) / "index.png",
        [this](bool loaded) { Finish(loaded); });
    events = indexCheck_->Events();
  }
  pages_ = std::make_unique<WalkThroughPages>(gate_.Secret(), backend_.BaseUrl(), events);

  const desktop::ShellOptions options = ShellOptionsFor(dataDirectory, headless);
  // Before the watchdog starts: returning while a std::thread is still joinable would terminate
  // the process.
  if (watch_ && !WatchBundle()) return 1;
  std::thread watchdog;
  if (endsByItself) watchdog = StartWatchdog();

  // Blocks until the shell has closed, by Finish, by the user or by a signal.
  const int status = desktop::ShellApplication().Run(options);
  bundle_->StopWatching();
  {
    // Sets finished_ without Finish, so completed_ keeps its value: a shell closed before the last
    // step counts as not completed. The watchdog is released without printing a timeout.
    std::lock_guard lock(mutex_);
    finished_ = true;
  }
  changed_.notify_all();
  if (watchdog.joinable()) watchdog.join();
  // After this no more steps arrive, so completed_ and steps_ can be read below without the lock.
  backend_.Stop();
  // A stop signal's status (128 plus its number) stands, walk-through or not.
  if (!endsByItself || status > 128) return status;
  if (completed_) {
    if (!untilLoad_) std::cout << "Demo complete: " << steps_ << " steps" << std::endl;
    return 0;
  }
  // After --until-load the line that says why is already out.
  if (!untilLoad_) std::cerr << "velmora-shell demo: the walk-through did not complete\n";
  return 1;
}

}  // namespace velmora::demo
