#include "core/AttributionObjectScript.h"

#include "core/ShellSettings.h"
#include "device/DeviceServices.h"
#include "engine/Ref.h"
#include "engine/Runtime.h"

namespace velmora::core {

void AttributionObjectScript::OnFirstFrame() {
  devKey = ShellSettings::Current().attributionDevKey;
  auto& sdk = velmora::device::DeviceServices::Current().Attribution();
  // The SDK keeps its handler for the life of the process; the component may
  // be destroyed long before, and then a response is dropped.
  sdk.SubscribeRequestResponse(
      [self = velmora::engine::Ref<AttributionObjectScript>(this)](int statusCode) {
        if (self) self->onRequestResponse(statusCode);
      });
  sdk.Init(devKey, appID);
  sdk.Start();
  sdk.SetCustomerUserId(GetRuntime().Settings().DeviceUniqueIdentifier());
}

void AttributionObjectScript::onRequestResponse(int statusCode) {
  velmora::device::DeviceServices::Current().Attribution().Log(
      "onRequestResponse", " status code " + std::to_string(statusCode));
}

}  // namespace velmora::core
