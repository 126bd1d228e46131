#include "desktop/ShellApplication.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <clocale>
#include <fstream>
#include <iostream>
#include <locale>

#include "backend/WebRequestPump.h"
#include "core/ShellConstants.h"
#include "core/ShellSettings.h"
#include "desktop/DataDirectory.h"
#include "desktop/DesktopDevice.h"
#include "desktop/ExternalTool.h"
#include "desktop/ShellLogFile.h"
#include "desktop/ShellScenes.h"
#include "desktop/TerminalPresenter.h"
#include "desktop/WindowPresenter.h"
#include "engine/Log.h"
#include "engine/MainThread.h"
#include "engine/RealClock.h"
#include "engine/Runtime.h"
#include "shell/GamePackageInstaller.h"
#include "storage/PreferenceStore.h"

namespace velmora::desktop {

namespace engine = velmora::engine;
namespace device = velmora::device;

namespace {

std::atomic<engine::RealClock*> runningClock{nullptr};
std::atomic<int> stopSignals{0};
std::atomic<int> firstStopSignal{0};

extern "C" void OnStopSignal(int signal) {
  // Kept before the stop is counted, so whoever sees the stop sees its signal.
  int none = 0;
  firstStopSignal.compare_exchange_strong(none, signal);
  // A second signal while the first shutdown runs ends the process at once.
  if (stopSignals.fetch_add(1) > 0) {
    ::signal(signal, SIG_DFL);
    ::raise(signal);
    return;
  }
  if (auto* clock = runningClock.load()) clock->Stop();
}

// Installs the stop handlers for the life of the object.
class StopSignals {
 public:
  StopSignals() {
    stopSignals.store(0);
    firstStopSignal.store(0);
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, &previousInt_);
    sigaction(SIGTERM, &action, &previousTerm_);
    // Writes to a browser or tool that has gone fail with EPIPE instead.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, &previousPipe_);
  }
  ~StopSignals() {
    runningClock.store(nullptr);
    sigaction(SIGINT, &previousInt_, nullptr);
    sigaction(SIGTERM, &previousTerm_, nullptr);
    sigaction(SIGPIPE, &previousPipe_, nullptr);
  }
  bool Requested() const { return stopSignals.load() > 0; }
  // As a shell does for a program a signal ended: 128 plus the signal's number.
  int ExitStatusOr(int status) const {
    const int signal = firstStopSignal.load();
    return signal > 0 ? 128 + signal : status;
  }

 private:
  struct sigaction previousInt_ {};
  struct sigaction previousTerm_ {};
  struct sigaction previousPipe_ {};
};

int StartFailure(const std::string& line) {
  std::cerr << "velmora-shell: " << line << std::endl;
  return 1;
}

}  // namespace

std::optional<std::filesystem::path> ShellApplication::FindBrowser(const std::string& requested) {
  if (!requested.empty()) return device::ExternalTool::Find(requested);
  for (const char* name : {"chromium", "chromium-browser"}) {
    auto found = device::ExternalTool::Find(name);
    if (!found) continue;
    // Debian's launcher script only adds its own switches before starting
    // the browser itself, which the web view drives directly.
    std::ifstream in(*found, std::ios::binary);
    char start[2] = {0, 0};
    in.read(start, 2);
    const std::filesystem::path binary = "/usr/lib/chromium/chromium";
    if (start[0] == '#' && start[1] == '!' && access(binary.c_str(), X_OK) == 0) return binary;
    return found;
  }
  return std::nullopt;
}

std::string ShellApplication::InstallUserLocale() {
  try {
    std::locale user("");
    std::locale::global(std::locale(user, std::locale::classic(), std::locale::numeric));
    std::setlocale(LC_ALL, "");
    // C-level number conversions (strtod, printf) stay in the classic form.
    std::setlocale(LC_NUMERIC, "C");
    return user.name();
  } catch (const std::exception&) {
    std::locale::global(std::locale::classic());
    std::setlocale(LC_ALL, "C");
    return "";
  }
}

namespace {

// Takes the data directory (Claim may rewrite the path); the failure line
// otherwise, "" on success.
std::string TakeDataDirectory(std::filesystem::path& dataDirectory, DataDirectory& lock) {
  const std::string shown = dataDirectory.string();
  std::string why;
  switch (lock.Claim(dataDirectory, why)) {
    case DataDirectory::ClaimResult::Claimed:
      break;
    case DataDirectory::ClaimResult::Unusable:
      return "the data directory " + shown + " cannot be used (" + why +
             "); choose another with --data-dir DIR";
    case DataDirectory::ClaimResult::InUse:
      return "another velmora-shell is running with the data directory " + dataDirectory.string() +
             "; close it, or choose another with --data-dir DIR";
    case DataDirectory::ClaimResult::LockFailed:
      return "the data directory " + dataDirectory.string() + " cannot be used (" + why +
             "); choose another with --data-dir DIR";
  }
  return "";
}

// Before any page asks for a game: what interrupted installs and retired
// versions left is removed.
void RemoveGameLeftovers(const std::filesystem::path& dataDirectory) {
  try {
    shell::GamePackageInstaller::RemoveLeftovers(dataDirectory,
                                                 storage::PreferenceStore::GetGames());
  } catch (const std::exception& error) {
    engine::Log::Warning(std::string("Game leftovers were not removed: ") + error.what());
  }
}

std::string NoBrowserLine(const std::string& requested) {
  if (!requested.empty()) {
    return "the browser " + requested +
           " was not found or cannot be run; name Chromium with --browser PATH";
  }
  return "Chromium was not found; install the chromium package, or name the browser with "
         "--browser PATH";
}

// Terminal lines go to the presenter once it exists, to standard output
// before; links reach the runtime through `linkQueue`, set once it exists.
device::DesktopDevice::Options DeviceOptions(const ShellOptions& options,
                                             const engine::Ref<TerminalPresenter>& presenter,
                                             engine::Runtime* const& linkQueue) {
  device::DesktopDevice::Options deviceOptions;
  deviceOptions.launchUrl = options.deepLink;
  deviceOptions.terminal = [&presenter](const std::string& line) {
    if (presenter) {
      presenter->Line(line);
    } else {
      std::cout << line << std::endl;
    }
  };
  deviceOptions.log = [](const std::string& line) { engine::Log::Info(line); };
  deviceOptions.post = [&linkQueue](std::function<void()> work) {
    linkQueue->Post(std::move(work));
  };
  return deviceOptions;
}

TerminalPresenter& AddConsole(engine::Runtime& runtime) {
  auto& consoleObject = runtime.CreateObject("Console");
  consoleObject.MarkSurvivesSceneChanges();
  auto& presenter = consoleObject.AddComponent<TerminalPresenter>();
  presenter.SetStandardOutput();
  presenter.SetInput(STDIN_FILENO);
  consoleObject.AddComponent<WindowPresenter>().SetSource(&presenter);
  return presenter;
}

std::shared_ptr<ShellScenes::Context> SceneContext(const ShellOptions& options,
                                                   const engine::Ref<TerminalPresenter>& presenter,
                                                   const std::filesystem::path& browser) {
  auto context = std::make_shared<ShellScenes::Context>();
  context->settings = options.settings;
  context->presenter = presenter;
  context->browser = browser;
  context->headless = options.headless;
  context->screenshot = options.screenshot;
  return context;
}

}  // namespace

int ShellApplication::Run(const ShellOptions& options) {
  engine::CheckMainThread();
  StopSignals signals;

  std::filesystem::path dataDirectory =
      options.dataDirectory.empty() ? DataDirectory::Default() : options.dataDirectory;
  DataDirectory lock;
  if (std::string why = TakeDataDirectory(dataDirectory, lock); !why.empty()) {
    return StartFailure(why);
  }
  // From here on, the log also goes to a file a user can send.
  ShellLogFile logFile(dataDirectory);
  const auto browser = FindBrowser(options.browser);
  if (!browser) return StartFailure(NoBrowserLine(options.browser));

  const std::string locale = InstallUserLocale();
  if (locale.empty()) {
    engine::Log::Warning("The user's locale cannot be used; texts follow the classic locale");
  }
  core::ShellSettings::Current() = options.settings;

  // The device outlives the runtime, so that components may still reach it
  // while they are destroyed; links reach the runtime only while it exists
  // (the socket stops before the runtime goes).
  engine::Runtime* linkQueue = nullptr;
  engine::Ref<TerminalPresenter> presenterRef;
  device::DesktopDevice desktop(DeviceOptions(options, presenterRef, linkQueue));
  auto* previousDevice = device::DeviceServices::SetCurrent(&desktop);
  struct RestoreDevice {
    device::DeviceServices* previous;
    ~RestoreDevice() { device::DeviceServices::SetCurrent(previous); }
  } restoreDevice{previousDevice};

  engine::Runtime runtime(dataDirectory);
  linkQueue = &runtime;
  RemoveGameLeftovers(dataDirectory);
  runtime.Settings().SetVersionName(options.settings.appVersion);
  engine::RealClock clock(runtime);
  presenterRef = &AddConsole(runtime);
  // Tools the desktop started (the link opener) are collected as they end.
  auto toolWatch = runtime.AddPump([&desktop] { desktop.CollectEndedTools(); }, "desktop tools",
                                   [&desktop] {
                                     return desktop.RunningTools() > 0 ? engine::kWorkNextFrame
                                                                       : engine::kNoWorkDue;
                                   });

  if (std::string why = desktop.ListenForLinks(dataDirectory); !why.empty()) {
    return StartFailure("the control socket in " + dataDirectory.string() + " cannot be opened (" +
                        why +
                        "); choose another data directory with "
                        "--data-dir DIR");
  }

  auto context = SceneContext(options, presenterRef, *browser);
  ShellScenes::Register(runtime, context);

  if (options.beforeFirstScene) options.beforeFirstScene(runtime);

  runtime.LoadScene(core::ShellConstants::Scene::Splash);
  runningClock.store(&clock);
  if (!signals.Requested()) clock.Run();
  runningClock.store(nullptr);
  if (options.afterLastFrame) options.afterLastFrame(runtime);

  // Links stop first, as they are posted to the runtime that goes next;
  // transfers end without callbacks before the components they would call go.
  desktop.StopListening();
  backend::WebRequestPump::Unbind();
  return signals.ExitStatusOr(*context->exitStatus);
}

}  // namespace velmora::desktop
