/*
 * Turns attribution calls into log lines; Init has to run before Start, because Start's line
 * reports the key flag and app id that Init stored.
 */
#include "desktop/DesktopAttribution.h"

namespace velmora::device {

DesktopAttribution::DesktopAttribution(std::function<void(const std::string&)> log)
    : log_(std::move(log)) {}

void DesktopAttribution::SubscribeRequestResponse(std::function<void(int statusCode)> handler) {
  handler_ = std::move(handler);
}

void DesktopAttribution::Init(const std::string& devKey, const std::string& appId) {
  hasKey_ = !devKey.empty();
  appId_ = appId;
}

void DesktopAttribution::Start() {
  started_ = true;
  Log("attribution", std::string(" started for app \"") + appId_ + "\"" +
                         (hasKey_ ? " with a developer key" : " without a developer key") +
                         "; the desktop makes no attribution requests");
}

void DesktopAttribution::SetCustomerUserId(const std::string& userId) {
  Log("attribution", " customer user id " + userId);
}

void DesktopAttribution::Log(const std::string& tag, const std::string& text) {
  // Without a log callback the line is dropped. Callers begin `text` with a space, giving
  // "attribution: customer user id 7".
  if (log_) log_(tag + ":" + text);
}

}  // namespace velmora::device
