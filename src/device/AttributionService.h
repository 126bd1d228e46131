#pragma once

#include <functional>
#include <string>

namespace velmora::device {

// The install-attribution SDK as the shell uses it. The developer key passed
// to Init is a secret: implementations never log or show it.
class AttributionService {
 public:
  virtual ~AttributionService() = default;
  // `handler` receives the HTTP status of each request the SDK makes.
  virtual void SubscribeRequestResponse(std::function<void(int statusCode)> handler) = 0;
  virtual void Init(const std::string& devKey, const std::string& appId) = 0;
  virtual void Start() = 0;
  virtual void SetCustomerUserId(const std::string& userId) = 0;
  // The SDK's own log facility.
  virtual void Log(const std::string& tag, const std::string& text) = 0;
};

}  // namespace velmora::device
