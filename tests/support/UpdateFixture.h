#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "backend/WebRequestPump.h"
#include "core/GameManager.h"
#include "core/ShellSettings.h"
#include "device/RecordingDevice.h"
#include "engine/AudioSource.h"
#include "engine/Runtime.h"
#include "engine/Scene.h"
#include "engine/VirtualClock.h"
#include "support/FileText.h"
#include "support/FrameLoop.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"
#include "support/TestHttpServer.h"
#include "support/ZipFixture.h"
#include "ui/Alert.h"
#include "ui/GameManagerLayout.h"
#include "ui/SoundManager.h"
#include "update/SplashScript.h"
#include "update/UpdateScreenLayout.h"
#include "update/VersionManager.h"
#include "update/VersionUpdater.h"

namespace velmora::testing {

namespace engine = velmora::engine;

// The backend of the DevLocal environment, whose port 4008 is fixed.
inline std::unique_ptr<velmora::testing::TestHttpServer> StartBackend() {
  return velmora::testing::TestHttpServer::OnOwnLoopbackAddress(4008);
}

// The versions response as the backend writes it.
inline std::string VersionsBody(const std::string& apkVersionCode, const std::string& versionCode,
                                const std::string& newZipUrl = "",
                                const std::string& newApkUrl = "") {
  return R"({"errorCode":0,"success":true,"message":"ok","responsePacket":{"versionCode":")" +
         versionCode + R"(","apkVersionCode":")" + apkVersionCode + R"(","newApkUrl":")" +
         newApkUrl + R"(","newZipUrl":")" + newZipUrl + R"(","host":"h"}})";
}

inline std::string ZipText(const std::vector<velmora::testing::ZipEntry>& entries) {
  const auto bytes = velmora::testing::BuildZip(entries);
  return std::string(bytes.begin(), bytes.end());
}

// The first scene as the desktop layout builds it (GameManager with the
// alert box under its surviving object, SoundManager, then the update
// screens), a dashboard scene that notes when it is loaded, the recording
// device, and the backend on the DevLocal environment. Runs on the virtual
// clock; transfers go over real loopback HTTP.
class UpdateFixture : public ::testing::Test {
 protected:
  UpdateFixture()
      : previousDevice_(velmora::device::DeviceServices::SetCurrent(&device)),
        previousHost_(core::ShellSettings::Current().devLocalHost) {
    core::ShellSettings::Current().devLocalHost = backend->Address();
    runtime.Settings().SetVersionName("1.5");
    runtime.RegisterScene("Splash", [this](engine::Scene& scene) { BuildSplash(scene); });
    runtime.RegisterScene("MainDashBoard", [this](engine::Scene& scene) {
      scene.CreateObject("Dashboard");
      dashboardLoadedAt = runtime.Time();
      ++dashboardLoads;
    });
  }
  ~UpdateFixture() override {
    velmora::device::DeviceServices::SetCurrent(previousDevice_);
    core::ShellSettings::Current().devLocalHost = previousHost_;
  }

  void BuildSplash(engine::Scene& scene) {
    createdAt = runtime.Time();
    auto& root = scene.CreateObject("GameManager");
    const auto layout = ui::GameManagerLayout::Build(root);
    manager = layout.manager;
    sounds = layout.sounds.manager;
    clickSource = layout.sounds.click;
    alert = layout.alert.alert;

    screens = update::UpdateScreenLayout::Build(scene);
  }

  // Loads the first scene; its components are created at the end of the frame.
  void StartApp() {
    runtime.LoadScene("Splash");
    clock.RunFrames(1);
  }

  // Runs frames until `done`. While the shell waits for an answer the backend
  // is not holding back, each frame waits for it to arrive (within a bound):
  // the version check's time-out counts frames, which a loaded machine slow to
  // pass the answer over loopback must not use up.
  bool RunUntil(const std::function<bool()>& done) {
    return velmora::testing::RunFramesUntil(clock, [&] {
      if (done()) return true;
      if (velmora::backend::WebRequestPump::IsBound() &&
          velmora::backend::WebRequestPump::Client().ActiveTransfers() > 0 &&
          !backend->HoldsAnAnswer()) {
        runtime.WaitForPostedWork(std::chrono::steady_clock::now() + std::chrono::milliseconds(50));
      }
      return false;
    });
  }
  // Runs frames until the scaled time reaches `seconds`.
  void RunTo(double seconds) {
    while (runtime.Time() < seconds - 1e-9) clock.RunFrames(1);
  }

  bool AlertShowing() const { return manager->alertObject->ActiveSelf(); }
  std::string AlertTitle() const { return alert->headerText->GetText(); }
  std::string AlertMessage() const { return alert->messageText->GetText(); }
  bool OkShown() const { return alert->okButton->Object().ActiveSelf(); }
  bool CloseShown() const { return alert->closeButton->Object().ActiveSelf(); }
  // Waits for the alert, gives it the frame that binds its buttons, presses.
  void Press(bool ok) {
    ASSERT_TRUE(RunUntil([&] { return AlertShowing(); }));
    clock.RunFrames(1);
    ASSERT_TRUE((ok ? alert->okButton : alert->closeButton)->Click());
  }

  bool SplashShown() const {
    return screens.splashScreen->ActiveSelf() && !screens.firstScreen->ActiveSelf() &&
           screens.splashScript->Enabled() && !screens.versionUpdater->Enabled();
  }

  std::filesystem::path DataFile(const std::string& name) const { return data.Path() / name; }
  void WriteDataFile(const std::string& name, const std::string& content) const {
    std::filesystem::create_directories(DataFile(name).parent_path());
    std::ofstream(DataFile(name), std::ios::binary) << content;
  }
  std::string ReadDataFile(const std::string& name) const {
    return velmora::testing::ReadFileText(DataFile(name));
  }
  size_t RequestsFor(const std::string& target) const {
    size_t count = 0;
    for (const auto& request : backend->Requests()) count += request.target == target ? 1 : 0;
    return count;
  }

  velmora::testing::LogCapture log;
  velmora::testing::TempDir data;
  velmora::device::RecordingDevice device;
  std::unique_ptr<velmora::testing::TestHttpServer> backend = StartBackend();
  engine::Runtime runtime{data.Path()};
  engine::VirtualClock clock{runtime};

  core::GameManager* manager = nullptr;
  ui::SoundManager* sounds = nullptr;
  engine::AudioSource* clickSource = nullptr;
  ui::Alert* alert = nullptr;
  update::UpdateScreenLayout screens;
  double createdAt = -1.0;
  double dashboardLoadedAt = -1.0;
  int dashboardLoads = 0;

 private:
  velmora::device::DeviceServices* previousDevice_;
  std::string previousHost_;
};

}  // namespace velmora::testing
