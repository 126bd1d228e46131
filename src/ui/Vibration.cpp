/*
 * Forwards a vibration request to the device services current at that moment.
 */
#include "ui/Vibration.h"

#include "device/DeviceServices.h"

namespace Velmora::Extra {

void Vibration::Vibrate(std::int64_t milliseconds) {
  velmora::device::DeviceServices::Current().Vibrate(milliseconds);
}

}  // namespace Velmora::Extra
