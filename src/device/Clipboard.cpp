/*
 * Forwards to the installed device services; with none, Current() throws std::logic_error.
 */
#include "device/Clipboard.h"

#include "device/DeviceServices.h"

namespace velmora::device {

void Clipboard::Copy(const std::string& text) { DeviceServices::Current().SetClipboardText(text); }

}  // namespace velmora::device
