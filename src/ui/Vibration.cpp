#include "ui/Vibration.h"

#include "device/DeviceServices.h"

namespace velmora::ui {

void Vibration::Vibrate(std::int64_t milliseconds) {
  velmora::device::DeviceServices::Current().Vibrate(milliseconds);
}

}  // namespace velmora::ui
