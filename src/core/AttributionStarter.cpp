#include "core/AttributionStarter.h"

#include "core/ShellSettings.h"
#include "device/DeviceServices.h"
#include "engine/Ref.h"
#include "engine/Runtime.h"

namespace velmora::core {

void AttributionStarter::OnFirstFrame() {
  devKey = ShellSettings::Current().attributionDevKey;
  auto& sdk = velmora::device::DeviceServices::Current().Attribution();
  // The SDK keeps its handler for the life of the process; the component may
  // be destroyed long before, and then a response is dropped.
  sdk.SubscribeRequestResponse(
      [self = velmora::engine::Ref<AttributionStarter>(this)](int statusCode) {
        if (self) self->OnRequestResponse(statusCode);
      });
  sdk.Init(devKey, appId);
  sdk.Start();
  sdk.SetCustomerUserId(GetRuntime().Settings().DeviceUniqueIdentifier());
}

void AttributionStarter::OnRequestResponse(int statusCode) {
  velmora::device::DeviceServices::Current().Attribution().Log(
      "onRequestResponse", " status code " + std::to_string(statusCode));
}

}  // namespace velmora::core
