#include "engine/SecondsCounter.h"

#include "engine/MainThread.h"
#include "engine/Routine.h"

namespace velmora::engine {

void SecondsCounter::Start(std::function<void(std::int32_t)> onSecond) {
  CheckMainThread();
  callback = std::move(onSecond);
  count = 0;
  isCounting = true;
  std::erase_if(routines_, [](const auto& handle) { return !handle.Running(); });
  routines_.push_back(StartRoutine(Count()));
}

void SecondsCounter::Stop() {
  CheckMainThread();
  isCounting = false;
  for (const auto& handle : routines_) StopRoutine(handle);
  routines_.clear();
}

Routine SecondsCounter::Count() {
  while (isCounting) {
    if (callback) callback(count);
    ++count;
    co_await WaitSeconds{1.0};
  }
}

}  // namespace velmora::engine
