#include "shell/ProcessDeepLinkMngr.h"

#include "device/DeviceServices.h"
#include "engine/Log.h"
#include "shell/DeepLinkQuery.h"

namespace velmora::shell {

namespace engine = velmora::engine;
using velmora::device::DeviceServices;

engine::Ref<ProcessDeepLinkMngr> ProcessDeepLinkMngr::Instance;

void ProcessDeepLinkMngr::OnCreated() {
  Instance = this;
  auto& device = DeviceServices::Current();
  device.SetDeepLinkHandler(
      [self = engine::Ref<ProcessDeepLinkMngr>(this)](const std::string& url) {
        if (self) self->onDeepLinkActivated(url);
      });
  const std::string launchUrl = device.LaunchUrl();
  if (!launchUrl.empty()) {
    onDeepLinkActivated(launchUrl);
  } else {
    deeplinkURL = "[none]";
  }
}

void ProcessDeepLinkMngr::OnDestroyed() {
  // A receiver that is no longer the Instance must not remove the handler of its successor.
  if (Instance.get() == this && DeviceServices::HasCurrent()) {
    DeviceServices::Current().SetDeepLinkHandler(nullptr);
  }
}

void ProcessDeepLinkMngr::onDeepLinkActivated(const std::string& url) {
  deeplinkURL = url;
  const auto query = DeepLinkQuery::Parse(url);
  // A link that cannot be parsed, or has no "AddCash" pair, leaves the earlier value in place;
  // with several such pairs the last one wins.
  if (!query) return;
  for (const auto& [key, value] : query->Pairs()) {
    if (key != "AddCash") continue;
    UrlFX = key;
    UrlFXValue = value;
    engine::Log::Info("Open AddCashUrl");
  }
}

}  // namespace velmora::shell
