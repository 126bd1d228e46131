#include "update/VersionUpdater.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>

#include "backend/FileDownload.h"
#include "backend/WebRequestPump.h"
#include "core/GameManager.h"
#include "core/ShellConstants.h"
#include "device/DeviceServices.h"
#include "engine/AsyncOperation.h"
#include "engine/Log.h"
#include "engine/MainThread.h"
#include "engine/Runtime.h"
#include "storage/DataDirectoryLayout.h"
#include "storage/DownloadPlaces.h"
#include "ui/Alert.h"
#include "ui/SoundManager.h"
#include "update/PercentageText.h"
#include "update/SplashScript.h"
#include "update/UpdateAlerts.h"
#include "update/VersionManager.h"
#include "update/VersionsRequest.h"

namespace velmora::update {

namespace engine = velmora::engine;
namespace net = velmora::net;
namespace fs = std::filesystem;
using engine::Log;

namespace {

constexpr double kRetryCheckAfter = 1.5;
constexpr double kSplashAfter = 0.1;
constexpr const char* kNoConnection =
    "No Internet Connection found. Check your connection or try again.";
constexpr const char* kPackageType = "application/vnd.android.package-archive";
constexpr const char* kReadStorage = "android.permission.READ_EXTERNAL_STORAGE";
constexpr const char* kInstallPackages = "android.permission.REQUEST_INSTALL_PACKAGES";

// The click and the short vibration of a press; a missing sound or vibrator
// never keeps the button from working.
void PressFeedback() {
  try {
    if (ui::SoundManager* sound = ui::SoundManager::Instance.get()) {
      sound->PlayClick();
      sound->Vibrate();
    }
  } catch (const std::exception& error) {
    Log::Warning(std::string("Press feedback failed: ") + error.what());
  }
}

}  // namespace

VersionUpdater::VersionUpdater() {
  engine::CheckMainThread();
  RegisterOperation("Start", [this] { Start(); });
  RegisterOperation("StartGameLoad", [this] { StartGameLoad(); });
}

std::string VersionUpdater::PackagePath() const {
  return GetRuntime().DataDirectory().string() + "/" +
         std::string(storage::DataDirectoryLayout::kPackage);
}

void VersionUpdater::OnCreated() {
  std::error_code ec;
  // The error-code form does not throw, and a file that does not exist is no error, so a start
  // without a leftover package logs nothing.
  fs::remove(PackagePath(), ec);
  if (ec) Log::Warning("The old package file could not be deleted: " + ec.message());
}

void VersionUpdater::OnFirstFrame() { Start(); }

void VersionUpdater::Start() {
  AskForPermissions();
  BindButtons();
  packageSlider->SetMinValue(0.0f);
  packageSlider->SetMaxValue(100.0f);
  const std::string url = core::ShellConstants::Api::VersionsUrl();
  engine::Ref<VersionUpdater> self(this);
  StartRoutine(CheckVersion(url, [self](bool show) {
    if (!self || !show) return;
    self->firstScreen->SetActive(true);
    self->updatePanel->SetActive(true);
  }));
}

engine::Routine VersionUpdater::CheckVersion(std::string versionCheckURL,
                                             std::function<void(bool)> action) {
  engine::CheckMainThread();
  // The flag as the check started, for every line of this check.
  const bool debug = core::GameManager::IsDebug();
  if (debug) Log::Info("Url: " + versionCheckURL);
  std::optional<VersionsRequest> request;
  try {
    request.emplace(versionCheckURL, kTimeoutSeconds, GetRuntime());
  } catch (const std::exception& error) {
    // A versions URL the client refuses (a host setting gone wrong).
    CarryOut(VersionDecision::Failed(error.what()), action, "", debug);
    co_return;
  }
  // One captured pointer: g++ 12 destroys a co_await operand's temporaries
  // twice, which only a functor held in place inside std::function survives.
  co_await engine::WaitUntil{[&request] { return request->Ended(); }};
  const VersionDecision::Answer answer = request->Outcome();
  request.reset();  // aborts a transfer still under way
  CarryOut(VersionDecision::Decide(answer, GetRuntime().Settings().VersionName(), kTimeoutSeconds),
           action, answer.body, debug);
}

void VersionUpdater::CarryOut(VersionDecision decision, const std::function<void(bool)>& action,
                              const std::string& body, bool debug) {
  if (decision.answered) {
    if (debug) Log::Info("Received: " + body);
    if (!VersionManager::Instance) {
      decision =
          VersionDecision::Failed("the first scene has no VersionManager to keep the answer");
    } else {
      VersionManager::Instance->data = std::move(decision.response);
    }
  }
  switch (decision.next) {
    case VersionDecision::Next::ShowCheckFailed:
      if (debug || decision.failureLog == VersionDecision::FailureLog::Always)
        Log::Error("Version check failed: " + decision.failure);
      ShowCheckFailed();
      break;
    case VersionDecision::Next::ShowUpdatePanel:
      GetRuntime().Preferences().Clear();
      updatePanel->SetActive(true);
      messageText->SetText(decision.updateMessage);
      if (action) action(true);
      break;
    case VersionDecision::Next::ShowSplash:
      Schedule("StartGameLoad", kSplashAfter);
      break;
  }
}

// Callers end their routine right after this call, so the Start scheduled by the button does not
// run beside an older check.
void VersionUpdater::ShowCheckFailed() {
  engine::Ref<VersionUpdater> self(this);
  UpdateAlerts::Open().ShowMessage("Whoops!", kNoConnection, [self](bool retry) {
    if (!self) return;
    if (retry) {
      self->Schedule("Start", kRetryCheckAfter);
    } else {
      self->GetRuntime().Quit();
    }
  });
}

void VersionUpdater::StartGameLoad() { ShowNext(true); }

void VersionUpdater::ShowNext(bool input) {
  engine::CheckMainThread();
  firstScreen->SetActive(!input);
  splashScreen->SetActive(input);
  if (auto* splash = Object().GetComponent<SplashScript>()) {
    splash->SetEnabled(true);
  } else {
    Log::Error("The first screen has no SplashScript to hand over to");
  }
  SetEnabled(false);
}

void VersionUpdater::AskForPermissions() {
  engine::CheckMainThread();
  auto& device = velmora::device::DeviceServices::Current();
  for (const char* permission : {kReadStorage, kInstallPackages}) {
    if (!device.HasPermission(permission)) device.RequestPermission(permission);
  }
}

void VersionUpdater::BindButtons() {
  engine::CheckMainThread();
  if (buttonsBound_) return;
  buttonsBound_ = true;
  engine::Ref<VersionUpdater> self(this);
  updateButton->AddListener([self] {
    if (!self) return;
    PressFeedback();
    self->updateFooter->SetActive(true);
    self->updateButton->Object().SetActive(false);
    const VersionManager* versions = VersionManager::Instance.get();
    const bool known = versions != nullptr && versions->data && versions->data->responsePacket;
    self->packageSha256_ = known ? versions->data->responsePacket->apkSha256 : "";
    self->DownloadPackage(known ? versions->data->responsePacket->newApkUrl : "");
  });
  installButton->AddListener([self] {
    if (!self) return;
    PressFeedback();
    self->InstallPackage(self->PackagePath());
  });
}

void VersionUpdater::DownloadPackage(const std::string& url) {
  engine::CheckMainThread();
  if (!retryDownload_ || url != downloadUrl_) {
    engine::Ref<VersionUpdater> self(this);
    retryDownload_ = [self](bool) {
      if (self) self->DownloadPackage(self->downloadUrl_);
    };
  }
  downloadUrl_ = url;
  packagePath_ = PackagePath();
  percentageText->SetText("-");
  packageSlider->SetValue(0.0f);
  installButton->Object().SetActive(false);
  engine::Ref<VersionUpdater> self(this);
  try {
    backend::FileDownload::Start(
        url, packagePath_,
        [self](float percentage) {
          if (!self) return;
          self->packageSlider->SetValue(percentage);
          self->percentageText->SetText(PercentageText::Of(percentage));
        },
        [self](const engine::Result& downloaded) {
          if (!self) return;
          if (downloaded) {
            self->InstallPackage(self->packagePath_);
            self->packageSlider->SetValue(100.0f);
            self->installButton->Object().SetActive(true);
          } else {
            UpdateAlerts::Open().ShowMessageWithOk("Whoops!", downloaded.Message(),
                                                   self->retryDownload_);
          }
        },
        core::GameManager::IsDebug(),
        storage::DownloadPlaces::For(GetRuntime().DataDirectory(),
                                     storage::DataDirectoryLayout::kPackageDownloadSlot,
                                     packageSha256_));
  } catch (const std::exception& error) {
    // A package URL the client refuses: retrying it cannot help, so the
    // panel goes back to offering the update.
    Log::Error(std::string("Error: the package download did not start: ") + error.what());
    UpdateAlerts::Open().ShowMessageWithOk("Whoops!", error.what(), [self](bool) {
      if (!self) return;
      self->updateFooter->SetActive(false);
      self->updateButton->Object().SetActive(true);
    });
  }
}

bool VersionUpdater::InstallPackage(const std::string& path) {
  engine::CheckMainThread();
  std::error_code ec;
  if (!fs::exists(path, ec)) {
    Log::Error("APK file not found at path: " + path);
    return false;
  }
  const bool debug = core::GameManager::IsDebug();
  if (debug) Log::Info("installing app..");
  try {
    auto& device = velmora::device::DeviceServices::Current();
    const std::string authority = device.PackageName() + ".fileprovider";
    const std::string uri = device.GetUriForFile(authority, path);
    device.StartViewIntent(uri, kPackageType,
                           velmora::device::DeviceServices::kFlagActivityNewTask |
                               velmora::device::DeviceServices::kFlagGrantReadUriPermission);
    return true;
  } catch (const std::exception& error) {
    if (debug) Log::Info(std::string("Error: ") + error.what());
    return false;
  }
}

}  // namespace velmora::update
