#pragma once

#include <set>
#include <string>
#include <vector>

#include "device/DeviceServices.h"

namespace velmora::device {

// Test double: every call kept in order with its arguments; answers settable.
class RecordingDevice final : public DeviceServices, public AttributionService {
 public:
  struct Call {
    std::string name;
    std::vector<std::string> args;
    bool operator==(const Call&) const = default;
  };

  // --- answers ---
  std::set<std::string> granted;  // permissions HasPermission answers true for
  bool grantOnRequest = false;    // a request grants the permission at once
  std::string packageName = "com.velmora.shell";
  std::string launchUrl;  // "" = started without a link
  std::filesystem::path downloadFolder = "/storage/emulated/0/Download";
  std::string failingMethod;  // a method of that name throws std::runtime_error

  // --- what happened ---
  std::vector<Call> calls;
  std::vector<Call> CallsNamed(const std::string& name) const;
  void DeliverDeepLink(const std::string& url);  // as if a link arrived while running
  void DeliverAttributionResponse(int statusCode);

  // DeviceServices
  bool HasPermission(const std::string& permission) override;
  void RequestPermission(const std::string& permission) override;
  void MakeShare(const std::string& title, const std::string& subject,
                 const std::string& message) override;
  void MakePayment(const std::string& uri) override;
  void ShowToast(const std::string& message) override;
  std::string PackageName() override;
  std::string GetUriForFile(const std::string& authority, const std::string& path) override;
  void StartViewIntent(const std::string& uri, const std::string& mimeType, int flags) override;
  void Vibrate(std::int64_t milliseconds) override;
  void OpenUrl(const std::string& url) override;
  void SetClipboardText(const std::string& text) override;
  std::string LaunchUrl() override;
  void SetDeepLinkHandler(std::function<void(const std::string& url)> handler) override;
  AttributionService& Attribution() override { return *this; }
  std::filesystem::path DownloadFolder() override { return downloadFolder; }

  // AttributionService
  void SubscribeRequestResponse(std::function<void(int statusCode)> handler) override;
  void Init(const std::string& devKey, const std::string& appId) override;
  void Start() override;
  void SetCustomerUserId(const std::string& userId) override;
  void Log(const std::string& tag, const std::string& text) override;

 private:
  void Record(std::string name, std::vector<std::string> args);

  std::function<void(const std::string&)> deepLinkHandler_;
  std::function<void(int)> responseHandler_;
};

}  // namespace velmora::device
