/*
 * Keeps one unowned process-wide pointer, so whoever installs services must keep them alive until
 * another pointer, or null, replaces them.
 */
#include "device/DeviceServices.h"

#include <stdexcept>

namespace velmora::device {

namespace {
DeviceServices* current = nullptr;
}

DeviceServices& DeviceServices::Current() {
  if (current == nullptr) throw std::logic_error("no device services are installed");
  return *current;
}

bool DeviceServices::HasCurrent() { return current != nullptr; }

DeviceServices* DeviceServices::SetCurrent(DeviceServices* services) {
  DeviceServices* previous = current;
  current = services;
  return previous;
}

}  // namespace velmora::device
