#pragma once

#include <functional>
#include <string>

#include "device/AttributionService.h"

namespace velmora::device {

// The attribution service on a desktop, where no install-attribution network
// exists: it accepts the calls, makes no requests (so no response event ever
// fires) and writes its log lines to the diagnostic log. The developer key is
// kept only to tell whether one was given; it is never written anywhere.
class DesktopAttribution final : public AttributionService {
 public:
  explicit DesktopAttribution(std::function<void(const std::string&)> log);

  void SubscribeRequestResponse(std::function<void(int statusCode)> handler) override;
  void Init(const std::string& devKey, const std::string& appId) override;
  void Start() override;
  void SetCustomerUserId(const std::string& userId) override;
  void Log(const std::string& tag, const std::string& text) override;

  bool Started() const { return started_; }

 private:
  std::function<void(const std::string&)> log_;
  std::function<void(int)> handler_;
  bool hasKey_ = false;
  std::string appId_;
  bool started_ = false;
};

}  // namespace velmora::device
