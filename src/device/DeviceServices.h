#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "device/AttributionService.h"

namespace velmora::device {

// What the shell asks of the phone. All calls are made on the main thread and
// are synchronous; a failure on the phone's side is thrown to the caller.
class DeviceServices {
 public:
  // Intent flags as the package installer expects them.
  static constexpr int kFlagActivityNewTask = 0x10000000;
  static constexpr int kFlagGrantReadUriPermission = 0x00000001;

  virtual ~DeviceServices() = default;

  // The process-wide services; throws std::logic_error when none is installed.
  static DeviceServices& Current();
  static bool HasCurrent();
  // Installs `services` (not owned); returns the previous ones.
  static DeviceServices* SetCurrent(DeviceServices* services);

  // Runtime permissions, by their full names ("android.permission.CAMERA").
  virtual bool HasPermission(const std::string& permission) = 0;
  // Shows the system's dialog; the answer arrives later through HasPermission.
  virtual void RequestPermission(const std::string& permission) = 0;

  // The host activity's methods "makeShare", "makePayment" and "ShowToast".
  virtual void MakeShare(const std::string& title, const std::string& subject,
                         const std::string& message) = 0;
  virtual void MakePayment(const std::string& uri) = 0;
  virtual void ShowToast(const std::string& message) = 0;

  // The package installer: the app's package name, a content URI from the
  // file provider with `authority` for the file at `path`, and a view intent.
  virtual std::string PackageName() = 0;
  virtual std::string GetUriForFile(const std::string& authority, const std::string& path) = 0;
  virtual void StartViewIntent(const std::string& uri, const std::string& mimeType, int flags) = 0;

  // A one-shot vibration.
  virtual void Vibrate(std::int64_t milliseconds) = 0;
  // Hands a URL to the system (browser or the app that handles it).
  virtual void OpenUrl(const std::string& url) = 0;
  virtual void SetClipboardText(const std::string& text) = 0;

  // Deep links: the link the app was started by ("" when none) and the ones
  // that arrive while it runs, delivered on the main thread.
  virtual std::string LaunchUrl() = 0;
  virtual void SetDeepLinkHandler(std::function<void(const std::string& url)> handler) = 0;

  virtual AttributionService& Attribution() = 0;
  // The shared download folder ("/storage/emulated/0/Download" on the phone).
  virtual std::filesystem::path DownloadFolder() = 0;
};

}  // namespace velmora::device
