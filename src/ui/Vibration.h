#pragma once

#include <cstdint>

namespace velmora::ui {

// The phone's vibrator, reached through the device services.
class Vibration {
 public:
  Vibration() = delete;

  // A one-shot vibration of `milliseconds`. The device services are looked up
  // on every call, since the host may replace them; failures (no services
  // installed, the phone's refusal) go to the caller.
  static void Vibrate(std::int64_t milliseconds);
};

}  // namespace velmora::ui
