/*
 * Drives the splash as a chain of named, scheduled steps. Start resets the bar and leads to
 * LoadSplash, which compares the advertised version with the recorded one and takes one of three
 * ways: straight to LoadPage, a differential update, or the whole archive. A failed differential
 * update falls back to the archive, and a failed archive download or install offers a retry from
 * Start. Each successful way ends in LoadPage, which waits for the timer that TimeUpdating
 * advances on its own.
 */
#include "update/SplashScript.h"

#include <stdexcept>

#include "backend/FileDownload.h"
#include "core/GameManager.h"
#include "core/ShellConstants.h"
#include "engine/Log.h"
#include "engine/MainThread.h"
#include "engine/Runtime.h"
#include "storage/DataDirectoryLayout.h"
#include "storage/DownloadPlaces.h"
#include "storage/PreferenceStore.h"
#include "ui/Alert.h"
#include "update/BundleInstaller.h"
#include "update/DifferentialUpdate.h"
#include "update/PercentageText.h"
#include "update/RejectedBundle.h"
#include "update/UpdateAlerts.h"
#include "update/VersionManager.h"
#include "update/VersionNumber.h"

namespace velmora::update {

namespace engine = velmora::engine;
namespace fs = std::filesystem;
using engine::Log;

namespace {

constexpr double kFirstTick = 0.1;
constexpr double kTickSeconds = 1.0;
constexpr float kTickStep = 0.5f;
// The timer gains 0.5 a tick, with ticks at about 0.1, 1.1, 2.1 and 3.1 s, so it reaches 2.0 on
// the fourth. Changing the step or the interval moves the earliest moment the dashboard can
// appear.
constexpr float kDashboardAfter = 2.0f;
constexpr double kDecideAfter = 0.2;
constexpr double kPollSeconds = 0.1;
constexpr double kRetryAfter = 0.1;

// Gives a reference into the data VersionManager holds, not a copy. Each missing link in the chain
// throws with its own message, so calls belong inside a try block that turns it into an alert.
const VersionManager::ResponsePacket& StoredPacket() {
  if (!VersionManager::Instance) throw std::runtime_error("No version check has run");
  const auto& data = VersionManager::Instance->data;
  if (!data) throw std::runtime_error("The versions response was empty");
  if (!data->responsePacket)
    throw std::runtime_error("The versions response has no responsePacket");
  return *data->responsePacket;
}

}  // namespace

SplashScript::SplashScript() {
  engine::CheckMainThread();
  // Schedule refers to steps by these names, so each name used there must be registered here,
  // before OnCreated schedules the first one.
  RegisterOperation("Start", [this] { Start(); });
  RegisterOperation("TimeUpdating", [this] { TimeUpdating(); });
  RegisterOperation("LoadSplash", [this] { LoadSplash(); });
  RegisterOperation("LoadPage", [this] { LoadPage(); });
}

SplashScript::~SplashScript() = default;

void SplashScript::OnCreated() {
  Schedule("TimeUpdating", kFirstTick);
  const fs::path data = GetRuntime().DataDirectory();
  // Before anything reads the bundle: finish or undo what a crash left.
  BundleInstaller(data).Recover();
  std::error_code ec;
  // Clears an archive left by an earlier run, once recovery is done. The error code keeps a failed
  // removal from stopping the splash.
  fs::remove(data.string() + "/" + std::string(storage::DataDirectoryLayout::kArchive), ec);
}

void SplashScript::OnFirstFrame() { Start(); }

// Runs on the first frame and again on each retry, so it has to put the bar back to zero whatever
// the last attempt left. The version decision is made afresh 0.2 s later.
void SplashScript::Start() {
  slider->SetValue(0.0f);
  slider->SetMinValue(0.0f);
  slider->SetMaxValue(100.0f);
  GetRuntime().Settings().SetScreenSleep(engine::SleepTimeout::NeverSleep);
  Schedule("LoadSplash", kDecideAfter);
}

void SplashScript::TimeUpdating() {
  // The step renews itself, so the timer keeps counting during downloads and unpacking, and a long
  // update adds no further wait in LoadPage.
  Schedule("TimeUpdating", kTickSeconds);
  timeIndex += kTickStep;
}

void SplashScript::LoadSplash() {
  double server = 0.0;
  double local = 0.0;
  try {
    // Version errors are handled apart from the errors further down: the alert is shown and
    // nothing more is scheduled, so the splash goes no further.
    server = VersionNumber::Require(StoredPacket().versionCode, "The web-bundle version");
    local = VersionNumber::Require(storage::PreferenceStore::GetHtmlVersion(),
                                   "The recorded web-bundle version");
  } catch (const std::exception& error) {
    const std::string text = std::string("Exception : ") + error.what();
    if (core::GameManager::IsDebug()) Log::Info(text);
    UpdateAlerts::Open().ShowMessage(core::ShellConstants::Message::kAlertTitle, text);
    return;
  }
  try {
    const auto& packet = StoredPacket();
    // A bundle whose first load failed is not fetched again while it is the
    // one advertised: the bundle in place stays, as if it were current.
    const bool rejected =
        server > local &&
        RejectedBundle::Matches(GetRuntime().DataDirectory(), packet.versionCode, packet.newZipUrl);
    if (rejected && core::GameManager::IsDebug()) {
      Log::Info("The web bundle " + packet.versionCode +
                " failed its first load before: it is not fetched");
    }
    // With 1.6 advertised and 1.5 recorded, an update starts unless that bundle was rejected.
    // Equal versions, or an older one on the server, take the other branch, so this never installs
    // a lower version.
    if (server > local && !rejected) {
      downloadPanel->SetActive(true);
      percentageText->SetText("-");
      slider->SetValue(0.0f);
      // A differential update needs both sides: an offered manifest to compare with and a bundle
      // in place whose files can be reused. Without either one the whole archive is fetched.
      if (!StoredPacket().newManifestUrl.empty() &&
          DifferentialUpdate::HasBundle(GetRuntime().DataDirectory())) {
        StartDifferential();
      } else {
        DownloadArchive();
      }
    } else {
      // The bundle in place is the one offered: a part of another is not wanted.
      storage::DownloadPlaces::Forget(GetRuntime().DataDirectory(),
                                      storage::DataDirectoryLayout::kBundleDownloadSlot);
      slider->SetValue(100.0f);
      percentageText->SetText("100%");
      Schedule("LoadPage", kPollSeconds);
    }
  } catch (const std::exception& error) {
    ShowStartFailure(error);
  }
}

void SplashScript::ShowStartFailure(const std::exception& error) {
  if (core::GameManager::IsDebug()) Log::Info(std::string("Exception : ") + error.what());
  // No callback is passed, so the button of this alert does not schedule a retry, unlike the
  // alerts in OnCompleted.
  UpdateAlerts::Open().ShowMessageWithOk(core::ShellConstants::Message::kAlertTitle, error.what());
}

void SplashScript::DownloadArchive() {
  archivePath_ = GetRuntime().DataDirectory().string() + "/" +
                 std::string(storage::DataDirectoryLayout::kArchive);
  // The callbacks hold a Ref and test it before use, because the download may report after the
  // splash is gone. A bare this would then dangle.
  engine::Ref<SplashScript> self(this);
  backend::FileDownload::Start(
      StoredPacket().newZipUrl, archivePath_,
      [self](float percentage) {
        if (self) self->OnProgress(percentage);
      },
      [self](const engine::Result& downloaded) {
        if (self) self->OnCompleted(downloaded);
      },
      core::GameManager::IsDebug(),
      storage::DownloadPlaces::For(GetRuntime().DataDirectory(),
                                   storage::DataDirectoryLayout::kBundleDownloadSlot,
                                   StoredPacket().newZipSha256));
}

void SplashScript::StartDifferential() {
  const auto& packet = StoredPacket();
  // Assigning here destroys the object of an earlier attempt, so after a retry a single
  // differential update exists.
  differential_ = std::make_unique<DifferentialUpdate>(
      GetRuntime().DataDirectory(),
      DifferentialUpdate::Offer{packet.newManifestUrl, packet.newManifestSha256,
                                packet.versionCode});
  differential_->archiveUrl = packet.newZipUrl;
  // The update belongs to this splash and ends with it: no callback outlives it.
  differential_->Start(
      [this](float percentage) { OnProgress(percentage); },
      [this](const engine::Result& installed) { OnDifferentialCompleted(installed); });
}

void SplashScript::OnDifferentialCompleted(const engine::Result& installed) {
  // Success goes straight to LoadPage without OnCompleted, as there is no archive left to unpack.
  if (installed) {
    slider->SetValue(100.0f);
    Schedule("LoadPage", kPollSeconds);
    return;
  }
  // Whatever failed, the whole archive still brings the new version.
  Log::Info("Taking the whole web-bundle archive: " + installed.Message());
  percentageText->SetText("-");
  slider->SetValue(0.0f);
  // This runs from a callback, outside the try block of LoadSplash, so errors from starting the
  // download must be caught here.
  try {
    DownloadArchive();
  } catch (const std::exception& error) {
    ShowStartFailure(error);
  }
}

void SplashScript::OnProgress(float percentage) {
  // The completion shows 100; the text keeps the last whole step below it.
  if (percentage >= 100.0f) return;
  // The bar takes the exact value and the text a rounded one: 42.5 sets the bar to 42.5 and the
  // text to "42%".
  slider->SetValue(percentage);
  percentageText->SetText(PercentageText::Of(percentage));
}

void SplashScript::OnCompleted(const engine::Result& downloaded) {
  engine::Ref<SplashScript> self(this);
  // A retry goes back to Start and not to the download itself, so versions, rejection and the
  // choice of update are all evaluated again, about 0.3 s after the button.
  auto retry = [self](bool) {
    if (self) self->Schedule("Start", kRetryAfter);
  };
  if (!downloaded) {
    UpdateAlerts::Open().ShowMessageWithOk("Whoops!", downloaded.Message(), retry);
    return;
  }
  slider->SetValue(100.0f);
  std::string version;
  std::string url;
  try {
    // Copied into local strings because the packet is reached through VersionManager and may be
    // missing by now; in that case the user gets the retry alert.
    version = StoredPacket().versionCode;
    url = StoredPacket().newZipUrl;
  } catch (const std::exception& error) {
    UpdateAlerts::Open().ShowMessageWithOk("Whoops!", error.what(), retry);
    return;
  }
  BundleInstaller installer(GetRuntime().DataDirectory());
  installer.limits = bundleLimits;
  installer.source = url;
  // Unpacked beside the frames: the splash keeps its timer and its bar meanwhile.
  installer.InstallInBackground(
      unpack_, GetRuntime(), archivePath_, version, [self, retry](const engine::Result& outcome) {
        if (!self) return;
        if (!outcome.Ok()) {
          UpdateAlerts::Open().ShowMessageWithOk("Whoops!", outcome.Message(), retry);
          return;
        }
        // The page step is scheduled only after a successful install. A failed one stays on the
        // splash until the user retries.
        self->Schedule("LoadPage", kPollSeconds);
      });
}

void SplashScript::LoadPage() {
  // Polls every 0.1 s instead of computing the remaining time. When an update took longer than the
  // timer needs, the first call already loads the dashboard.
  if (timeIndex >= kDashboardAfter) {
    GetRuntime().LoadScene(core::ShellConstants::Scene::Dashboard);
  } else {
    Schedule("LoadPage", kPollSeconds);
  }
}

}  // namespace velmora::update
