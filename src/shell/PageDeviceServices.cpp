/*
 * Carries out page messages that need the phone: each action caused by a tap plays the click
 * sound, all but Share start a permission routine, and then DeviceServices is called or the image
 * written. The actions do not wait for the permissions, so a call may reach the device while the
 * player is still being asked. Faults in the click sound and in writing the image end in the log,
 * while an exception from a device call goes on to the caller.
 */
#include "shell/PageDeviceServices.h"

#include <exception>
#include <filesystem>
#include <iostream>
#include <stdexcept>
#include <system_error>

#include "core/GameManager.h"
#include "device/DeviceServices.h"
#include "engine/Log.h"
#include "storage/AtomicFile.h"
#include "text/Base64Text.h"
#include "ui/SoundManager.h"

namespace velmora::shell {

namespace engine = velmora::engine;
namespace fs = std::filesystem;
using engine::Log;
using velmora::device::DeviceServices;

namespace {

// The click sound comes before the message's action; a missing sound must
// not cost the player the action.
void ClickSound() {
  try {
    // Thrown so that a missing manager takes the same path as a failing PlayClick: one warning,
    // then the action goes on.
    if (!ui::SoundManager::Instance) throw std::logic_error("no SoundManager");
    ui::SoundManager::Instance->PlayClick();
  } catch (const std::exception& error) {
    Log::Warning(std::string("click sound failed: ") + error.what());
  }
}

}  // namespace

PageDeviceServices::PageDeviceServices(engine::Component& owner) : owner_(owner) {}

void PageDeviceServices::OpenUrl(const std::string& url) {
  owner_.StartRoutine(AskForPermissions());
  ClickSound();
  DeviceServices::Current().OpenUrl(url);
}

void PageDeviceServices::Share(const std::string& title, const std::string& subject,
                               const std::string& message) {
  ClickSound();
  DeviceServices::Current().MakeShare(title, subject, message);
}

void PageDeviceServices::OpenPaymentUri(const std::string& uri) {
  owner_.StartRoutine(AskForPermissions());
  ClickSound();
  DeviceServices::Current().MakePayment(uri);
  if (core::GameManager::IsDebug()) Log::Info("UpdateShowUri :- " + uri);
}

void PageDeviceServices::SaveQrCode(const std::string& base64) {
  ClickSound();
  owner_.StartRoutine(AskForPermissions());
  WriteQrCode(base64);
}

void PageDeviceServices::WriteQrCode(const std::string& base64) {
  // Decoding comes before any folder work, so text that fails to decode creates nothing on disk.
  const auto bytes = text::Base64Text::Decode(base64);
  if (!bytes) {
    if (core::GameManager::IsDebug())
      Log::Info("UpdateDownloadUri: the image is not Base64 text; nothing written");
    return;
  }
  const fs::path folder = DeviceServices::Current().DownloadFolder();
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) {
    fs::create_directories(folder, ec);
    // A refusal of rights ends the save here; any other error is only printed and the write below
    // is still tried, its failure caught there.
    if (ec == std::errc::permission_denied || ec == std::errc::operation_not_permitted) {
      Log::Warning("QR code image not saved: " + ec.message());
      return;
    }
    if (ec) std::cout << ec.message() << std::endl;
  }
  try {
    storage::AtomicFile::Write(folder / "QRCodeImg.png", *bytes);
  } catch (const std::exception& error) {
    Log::Warning(std::string("QR code image not saved: ") + error.what());
  }
}

void PageDeviceServices::ShowToast(const std::string& message) {
  if (core::GameManager::IsDebug()) DeviceServices::Current().ShowToast(message);
}

const std::vector<std::string>& PageDeviceServices::Permissions() {
  static const std::vector<std::string> kPermissions = {
      "android.permission.RECORD_AUDIO",           "android.permission.CAMERA",
      "android.permission.WRITE_EXTERNAL_STORAGE", "android.permission.READ_EXTERNAL_STORAGE",
      "android.permission.READ_PHONE_STATE",       "android.permission.QUERY_ALL_PACKAGES",
  };
  return kPermissions;
}

engine::Routine PageDeviceServices::AskForPermissions() {
  const auto& permissions = Permissions();
  std::vector<bool> granted(permissions.size(), false);
  // Remembers which permissions were requested, so a pending one is looked at every frame without
  // prompting again.
  std::vector<bool> asked(permissions.size(), false);
  size_t index = 0;
  while (index < permissions.size()) {
    auto& device = DeviceServices::Current();
    granted[index] = device.HasPermission(permissions[index]);
    if (!granted[index] && !asked[index]) {
      device.RequestPermission(permissions[index]);
      asked[index] = true;
    }
    // With all six granted beforehand, the loop takes six frames, one per permission, and the wait
    // after it adds a seventh.
    if (granted[index]) ++index;
    // One look per frame: the next permission, or the same one again.
    co_await engine::NextFrame{};
  }
  co_await engine::NextFrame{};
}

}  // namespace velmora::shell
