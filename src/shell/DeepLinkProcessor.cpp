/*
 * Takes in deep links, both the one that launched the app and those that come while it runs, and
 * keeps the payment-return value they carry. OnCreated installs the device handler, then passes
 * the launch link through the same method as later ones.
 */
#include "shell/DeepLinkProcessor.h"

#include "device/DeviceServices.h"
#include "engine/Log.h"
#include "shell/DeepLinkQuery.h"

namespace velmora::shell {

namespace engine = velmora::engine;
using velmora::device::DeviceServices;

engine::Ref<DeepLinkProcessor> DeepLinkProcessor::Instance;

void DeepLinkProcessor::OnCreated() {
  Instance = this;
  auto& device = DeviceServices::Current();
  device.SetDeepLinkHandler([self = engine::Ref<DeepLinkProcessor>(this)](const std::string& url) {
    if (self) self->OnDeepLinkActivated(url);
  });
  const std::string launchUrl = device.LaunchUrl();
  if (!launchUrl.empty()) {
    OnDeepLinkActivated(launchUrl);
  } else {
    lastLink = "[none]";
  }
}

void DeepLinkProcessor::OnDestroyed() {
  // A component that another has replaced as Instance leaves the handler alone, since it now
  // belongs to the newer one.
  if (Instance.get() == this && DeviceServices::HasCurrent()) {
    DeviceServices::Current().SetDeepLinkHandler(nullptr);
  }
}

void DeepLinkProcessor::OnDeepLinkActivated(const std::string& url) {
  lastLink = url;
  const auto query = DeepLinkQuery::Parse(url);
  if (!query) return;
  for (const auto& [key, value] : query->Pairs()) {
    // The loop goes on after a match, so "?AddCash=1&AddCash=2" leaves "2".
    if (key != "AddCash") continue;
    queryKey = key;
    paymentReturnValue = value;
    engine::Log::Info("Open AddCashUrl");
  }
}

}  // namespace velmora::shell
