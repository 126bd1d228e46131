// Our side of the update benchmark: a newer web bundle provisioned by the
// splash screen's controller, from the start of its download to the new
// version being recorded (download, unpacking into staging, the swap).
//
//   update_bench provision URL DATA_DIR [--mode tight|frames] [--fps 90]
//   update_bench prefix ARCHIVE FOLDER   moves every entry under FOLDER/
//   update_bench make-push ROOT [--files N] [--file-bytes B] [--changed 0.05]
//   update_bench push ROOT DATA_DIR --mode archive|differential
//     a push of ROOT/v2 over ROOT/v1.zip, served with its bytes counted
//   update_bench install ARCHIVE DATA_DIR VERSION [--no-flush]
//                                        installs ARCHIVE over the bundle in place
//
// Prints one line of key=value pairs for bench/update/run.
#include <zip.h>

#include <CLI/CLI.hpp>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

#include "PushSource.h"
#include "core/GameManager.h"
#include "engine/Button.h"
#include "engine/CanvasGroup.h"
#include "engine/RealClock.h"
#include "engine/Runtime.h"
#include "engine/Scene.h"
#include "engine/Text.h"
#include "engine/Transform.h"
#include "engine/VirtualClock.h"
#include "storage/DiskFlush.h"
#include "storage/PreferenceStore.h"
#include "ui/Alert.h"
#include "ui/PopUpDialogBox.h"
#include "update/BundleInstaller.h"
#include "update/SplashScript.h"
#include "update/UpdateScreenLayout.h"
#include "update/VersionManager.h"
#include "update/VersionUpdater.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace engine = velmora::engine;
using namespace velmora;

double Seconds(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

// A "VmRSS"/"VmHWM" figure of this process in KiB, or -1.
long StatusKiB(const std::string& field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with(field + ":")) {
      return std::strtol(line.c_str() + field.size() + 1, nullptr, 10);
    }
  }
  return -1;
}

// Resets the peak so VmHWM measures from here on; false where the kernel refuses.
bool ResetPeak() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
  clear.flush();
  return static_cast<bool>(clear);
}

// Watches the splash screen at the end of every frame: the download starts
// in the frame whose LoadSplash shows the download panel, and provisioning
// is over once the dashboard's poll is scheduled (or an alert is up).
class Probe : public engine::Component {
 public:
  update::SplashScript* splash = nullptr;
  engine::ScreenObject* downloadPanel = nullptr;
  engine::ScreenObject* alert = nullptr;

  bool started = false;
  bool finished = false;
  bool failed = false;
  Clock::time_point startedAt;
  Clock::time_point finishedAt;
  long rssBefore = -1;
  bool peakReset = false;

 protected:
  void OnLateFrame() override {
    if (!started && downloadPanel->ActiveSelf()) {
      started = true;
      startedAt = Clock::now();
    }
    if (started && !finished && (splash->IsScheduled("LoadPage") || alert->ActiveSelf())) {
      finished = true;
      finishedAt = Clock::now();
      failed = !splash->IsScheduled("LoadPage");
      GetRuntime().Quit();
    }
  }
  void OnFirstFrame() override {
    peakReset = ResetPeak();
    rssBefore = StatusKiB("VmRSS");
  }
};

struct Splash {
  update::UpdateScreenLayout screens;
  Probe* probe = nullptr;
};

void BuildSplash(engine::Scene& scene, Splash& out) {
  auto& root = scene.CreateObject("GameManager");
  auto& manager = root.AddComponent<core::GameManager>();
  auto& box = root.CreateChild("Alert");
  box.SetActive(false);
  manager.alertObject = &box;
  auto& alert = box.AddComponent<ui::Alert>();
  auto& dialog = box.AddComponent<ui::PopUpDialogBox>();
  dialog.background = &box.AddComponent<engine::CanvasGroup>();
  dialog.box = &box.CreateChild("Panel").AddComponent<engine::Transform>();
  alert.headerText = &box.CreateChild("Header").AddComponent<engine::Text>();
  alert.messageText = &box.CreateChild("Message").AddComponent<engine::Text>();
  alert.okButton = &box.CreateChild("OK").AddComponent<engine::Button>();
  alert.closeButton = &box.CreateChild("Close").AddComponent<engine::Button>();

  out.screens = update::UpdateScreenLayout::Build(scene);
  // The version check is not measured: its answer is filled in below.
  out.screens.versionUpdater->SetEnabled(false);
  out.probe = &scene.CreateObject("Probe").AddComponent<Probe>();
  out.probe->splash = out.screens.splashScript;
  out.probe->downloadPanel = out.screens.downloadPanel;
  out.probe->alert = &box;
}

int Provision(const std::string& url, const std::string& dataDirectory, const std::string& mode,
              int fps, double deadlineSeconds) {
  engine::Runtime runtime(dataDirectory);
  Splash splash;
  runtime.RegisterScene("Splash", [&](engine::Scene& scene) { BuildSplash(scene, splash); });
  runtime.RegisterScene("MainDashBoard", [](engine::Scene&) {});
  runtime.LoadScene("Splash");
  engine::VirtualClock virtualClock(runtime);
  virtualClock.RunFrames(1);

  update::VersionManager::Root answer;
  answer.success = true;
  answer.responsePacket->versionCode = "2.0";
  answer.responsePacket->newZipUrl = url;
  update::VersionManager::Instance->data = answer;
  splash.screens.versionUpdater->ShowNext(true);

  unsigned long long frames = 0;
  const auto deadline = Clock::now() + std::chrono::duration<double>(deadlineSeconds);
  if (mode == "frames") {
    runtime.Settings().SetTargetFrameRate(fps);
    engine::RealClock clock(runtime);
    // Ends a stalled run instead of hanging the benchmark.
    std::mutex mutex;
    std::condition_variable over;
    bool done = false;
    std::thread watchdog([&] {
      std::unique_lock lock(mutex);
      if (!over.wait_until(lock, deadline, [&] { return done; })) clock.Stop();
    });
    frames = clock.Run();
    {
      std::lock_guard lock(mutex);
      done = true;
    }
    over.notify_all();
    watchdog.join();
  } else {
    // Frames back to back; the splash's timers count virtual frame steps.
    while (!runtime.QuitRequested() && Clock::now() < deadline) {
      virtualClock.RunFrames(1);
      ++frames;
    }
  }
  const long hwm = StatusKiB("VmHWM");
  const Probe& probe = *splash.probe;
  const bool ok =
      probe.finished && !probe.failed && storage::PreferenceStore::GetHtmlVersion() == "2.0";
  std::printf(
      "ok=%d seconds=%.4f frames=%llu rss_before_kib=%ld hwm_kib=%ld growth_kib=%ld "
      "peak_reset=%d\n",
      ok ? 1 : 0, probe.finished ? Seconds(probe.startedAt, probe.finishedAt) : -1.0, frames,
      probe.rssBefore, hwm, hwm - probe.rssBefore, probe.peakReset ? 1 : 0);
  return ok ? 0 : 1;
}

// The player has ROOT/v1.zip installed (not measured); the splash then takes
// version 2.0, as a whole archive or as a differential push, from a server
// that counts the bytes it sends. Timed as Provision, back-to-back frames.
int Push(const std::string& root, const std::string& dataDirectory, bool differential,
         double deadlineSeconds) {
  bench::CountingFileServer server(root);
  engine::Runtime runtime(dataDirectory);
  Splash splash;
  runtime.RegisterScene("Splash", [&](engine::Scene& scene) { BuildSplash(scene, splash); });
  runtime.RegisterScene("MainDashBoard", [](engine::Scene&) {});
  runtime.LoadScene("Splash");
  engine::VirtualClock virtualClock(runtime);
  virtualClock.RunFrames(1);
  if (!update::BundleInstaller(dataDirectory).Install(root + "/v1.zip", "1.0")) {
    std::fprintf(stderr, "push: the first version did not install\n");
    return 1;
  }
  update::VersionManager::Root answer;
  answer.success = true;
  answer.responsePacket->versionCode = "2.0";
  answer.responsePacket->newZipUrl = server.Url("/v2/build.zip");
  if (differential) answer.responsePacket->newManifestUrl = server.Url("/v2/manifest.json");
  update::VersionManager::Instance->data = answer;
  server.ResetCounts();
  splash.screens.versionUpdater->ShowNext(true);
  const auto deadline = Clock::now() + std::chrono::duration<double>(deadlineSeconds);
  while (!runtime.QuitRequested() && Clock::now() < deadline) virtualClock.RunFrames(1);
  const Probe& probe = *splash.probe;
  const bool ok =
      probe.finished && !probe.failed && storage::PreferenceStore::GetHtmlVersion() == "2.0";
  std::printf("ok=%d seconds=%.4f bytes=%llu requests=%llu\n", ok ? 1 : 0,
              probe.finished ? Seconds(probe.startedAt, probe.finishedAt) : -1.0,
              static_cast<unsigned long long>(server.BytesSent()),
              static_cast<unsigned long long>(server.Requests()));
  return ok ? 0 : 1;
}

// Renames every entry to FOLDER/name; libzip copies the entries' data as it
// is, so compression methods and sizes stay those of the generator.
int Prefix(const std::string& path, const std::string& folder) {
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), 0, &error);
  if (archive == nullptr) {
    std::fprintf(stderr, "prefix: cannot open %s (libzip error %d)\n", path.c_str(), error);
    return 1;
  }
  const zip_int64_t count = zip_get_num_entries(archive, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    const auto index = static_cast<zip_uint64_t>(i);
    const std::string name = folder + "/" + zip_get_name(archive, index, 0);
    if (zip_file_rename(archive, index, name.c_str(), ZIP_FL_ENC_UTF_8) != 0) {
      std::fprintf(stderr, "prefix: %s\n", zip_strerror(archive));
      zip_discard(archive);
      return 1;
    }
  }
  if (zip_dir_add(archive, (folder + "/").c_str(), ZIP_FL_ENC_UTF_8) < 0 ||
      zip_close(archive) != 0) {
    std::fprintf(stderr, "prefix: %s\n", zip_strerror(archive));
    zip_discard(archive);
    return 1;
  }
  return 0;
}

// The installation alone (unpacking, the swap, the kept previous bundle,
// the recorded version), with the disk flushes on or off: what they cost.
int Install(const std::string& archive, const std::string& data, const std::string& version,
            bool flush) {
  storage::DiskFlush::SetEnabled(flush);
  engine::Runtime runtime{data};
  update::BundleInstaller installer(data);
  const auto start = Clock::now();
  const engine::Result outcome = installer.Install(archive, version);
  const auto end = Clock::now();
  if (!outcome) {
    std::fprintf(stderr, "install: %s\n", outcome.Message().c_str());
    return 1;
  }
  std::printf("seconds=%.4f flush=%d\n", Seconds(start, end), flush ? 1 : 0);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"Update benchmark helper: our side of the measurement"};
  app.require_subcommand(1);
  int rc = 0;
  std::string url, data, mode = "tight";
  int fps = 90;
  double deadline = 300;
  auto* provision = app.add_subcommand("provision", "Provisions the bundle at URL into DATA_DIR");
  provision->add_option("url", url)->required();
  provision->add_option("data", data)->required();
  provision->add_option("--mode", mode, "frames (real clock) or tight (back-to-back frames)")
      ->check(CLI::IsMember({"frames", "tight"}));
  provision->add_option("--fps", fps, "frame rate of the real clock");
  provision->add_option("--deadline", deadline, "seconds before a tight run is given up");
  provision->callback([&] { rc = Provision(url, data, mode, fps, deadline); });
  std::string archive, folder;
  auto* prefix = app.add_subcommand("prefix", "Moves every entry of ARCHIVE under FOLDER/");
  prefix->add_option("archive", archive)->required();
  prefix->add_option("folder", folder)->required();
  prefix->callback([&] { rc = Prefix(archive, folder); });
  std::string root, pushMode = "differential";
  std::size_t files = 1000, fileBytes = 50000;
  double changed = 0.05;
  auto* makePush = app.add_subcommand("make-push", "Writes two bundle versions under ROOT");
  makePush->add_option("root", root)->required();
  makePush->add_option("--files", files);
  makePush->add_option("--file-bytes", fileBytes);
  makePush->add_option("--changed", changed, "share of the bytes that differ");
  makePush->callback([&] {
    const auto made = bench::MakePushBundles(root, files, fileBytes, changed);
    std::printf("bundle_bytes=%llu changed_bytes=%llu archive_bytes=%llu\n",
                static_cast<unsigned long long>(made.bundleBytes),
                static_cast<unsigned long long>(made.changedBytes),
                static_cast<unsigned long long>(made.archiveBytes));
  });
  auto* push = app.add_subcommand("push", "Updates DATA_DIR from ROOT/v1.zip to ROOT/v2");
  push->add_option("root", root)->required();
  push->add_option("data", data)->required();
  push->add_option("--mode", pushMode)->check(CLI::IsMember({"archive", "differential"}));
  push->add_option("--deadline", deadline, "seconds before a run is given up");
  push->callback([&] { rc = Push(root, data, pushMode == "differential", deadline); });
  std::string version;
  bool noFlush = false;
  auto* install = app.add_subcommand("install", "Installs ARCHIVE into DATA_DIR as VERSION");
  install->add_option("archive", archive)->required();
  install->add_option("data", data)->required();
  install->add_option("version", version)->required();
  install->add_flag("--no-flush", noFlush, "leave out the disk flushes (to measure them)");
  install->callback([&] { rc = Install(archive, data, version, !noFlush); });
  CLI11_PARSE(app, argc, argv);
  return rc;
}
