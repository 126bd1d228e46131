/*
 * Checks that copied text, whether non-ASCII or empty, reaches the current device unchanged and in
 * the order of the calls.
 */
#include <gtest/gtest.h>

#include <vector>

#include "device/Clipboard.h"
#include "device/RecordingDevice.h"

namespace velmora::device {
namespace {

TEST(ClipboardTest, CopyHandsTheTextToTheDevice) {
  RecordingDevice device;
  auto* previous = DeviceServices::SetCurrent(&device);
  Clipboard::Copy("REF-CODE 42 \xE2\x82\xAC");
  Clipboard::Copy("");
  // Put back before the checks, so the global does not keep the address of a local.
  DeviceServices::SetCurrent(previous);
  using Call = RecordingDevice::Call;
  EXPECT_EQ(device.calls, (std::vector<Call>{{"SetClipboard", {"REF-CODE 42 \xE2\x82\xAC"}},
                                             {"SetClipboard", {""}}}));
}

}  // namespace
}  // namespace velmora::device
