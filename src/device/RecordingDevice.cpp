/*
 * Stands in for both the device and the attribution service, writing their calls into one shared
 * list so that their relative order can be checked. Each override here goes through Record first,
 * which may throw, and only then answers from the settable fields or stores a handler. The Deliver
 * methods call those stored handlers directly, without recording anything.
 */
#include "device/RecordingDevice.h"

#include <stdexcept>

namespace velmora::device {

void RecordingDevice::Record(std::string name, std::vector<std::string> args) {
  // Stored before the failure check, so a call that throws still appears in the list; name is
  // copied because the check needs it.
  calls.push_back(Call{name, std::move(args)});
  // The match is on the recorded name, which can differ from the method's: "makeShare" makes
  // MakeShare fail, "MakeShare" does not.
  if (!failingMethod.empty() && failingMethod == name) {
    throw std::runtime_error(name + " failed on the device");
  }
}

std::vector<RecordingDevice::Call> RecordingDevice::CallsNamed(const std::string& name) const {
  std::vector<Call> found;
  for (const auto& call : calls) {
    if (call.name == name) found.push_back(call);
  }
  return found;
}

void RecordingDevice::DeliverDeepLink(const std::string& url) {
  // A link delivered before a handler is set is dropped, not kept for later.
  if (deepLinkHandler_) deepLinkHandler_(url);
}

void RecordingDevice::DeliverAttributionResponse(int statusCode) {
  if (responseHandler_) responseHandler_(statusCode);
}

bool RecordingDevice::HasPermission(const std::string& permission) {
  Record("HasPermission", {permission});
  return granted.count(permission) > 0;
}

void RecordingDevice::RequestPermission(const std::string& permission) {
  Record("RequestPermission", {permission});
  // Not reached when Record throws, so a failing request grants nothing.
  if (grantOnRequest) granted.insert(permission);
}

void RecordingDevice::MakeShare(const std::string& title, const std::string& subject,
                                const std::string& message) {
  Record("makeShare", {title, subject, message});
}

void RecordingDevice::MakePayment(const std::string& uri) { Record("makePayment", {uri}); }

void RecordingDevice::ShowToast(const std::string& message) { Record("ShowToast", {message}); }

std::string RecordingDevice::PackageName() {
  Record("PackageName", {});
  return packageName;
}

std::string RecordingDevice::GetUriForFile(const std::string& authority, const std::string& path) {
  Record("getUriForFile", {authority, path});
  return "content://" + authority + "/files" + (path.starts_with('/') ? "" : "/") + path;
}

void RecordingDevice::StartViewIntent(const std::string& uri, const std::string& mimeType,
                                      int flags) {
  // Flags are recorded in decimal: both DeviceServices flags together appear as "268435457".
  Record("startActivity", {uri, mimeType, std::to_string(flags)});
}

void RecordingDevice::Vibrate(std::int64_t milliseconds) {
  Record("vibrate", {std::to_string(milliseconds)});
}

void RecordingDevice::OpenUrl(const std::string& url) { Record("OpenURL", {url}); }

void RecordingDevice::SetClipboardText(const std::string& text) { Record("SetClipboard", {text}); }

std::string RecordingDevice::LaunchUrl() {
  Record("LaunchUrl", {});
  return launchUrl;
}

void RecordingDevice::SetDeepLinkHandler(std::function<void(const std::string& url)> handler) {
  Record("SetDeepLinkHandler", {});
  deepLinkHandler_ = std::move(handler);
}

void RecordingDevice::SubscribeRequestResponse(std::function<void(int statusCode)> handler) {
  Record("SubscribeRequestResponse", {});
  responseHandler_ = std::move(handler);
}

void RecordingDevice::Init(const std::string& devKey, const std::string& appId) {
  Record("Init", {devKey, appId});
}

void RecordingDevice::Start() { Record("Start", {}); }

void RecordingDevice::SetCustomerUserId(const std::string& userId) {
  Record("SetCustomerUserId", {userId});
}

void RecordingDevice::Log(const std::string& tag, const std::string& text) {
  Record("Log", {tag, text});
}

}  // namespace velmora::device
