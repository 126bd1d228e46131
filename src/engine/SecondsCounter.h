#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "engine/Component.h"
#include "engine/RoutineScheduler.h"

namespace velmora::engine {

// Counts game seconds on its object: calls back with 0 at once, then with
// 1, 2, ... once per second of scaled time until stopped. Checks it runs on the
// main thread.
class SecondsCounter : public Component {
 public:
  std::function<void(std::int32_t)> callback;
  bool isCounting = false;
  std::int32_t count = 0;

  // Starts over from 0 with `onSecond`, replacing a count that runs.
  void Start(std::function<void(std::int32_t)> onSecond);
  void Stop();

 private:
  Routine Count();
  std::vector<RoutineHandle> routines_;
};

}  // namespace velmora::engine
