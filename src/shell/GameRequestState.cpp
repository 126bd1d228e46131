/*
 * Keeps a page request exclusive through one flag and lets a download's percent through only when
 * it hits a new step of ten.
 */
#include "shell/GameRequestState.h"

#include "engine/MainThread.h"

namespace velmora::shell {

bool GameRequestState::Begin() {
  engine::CheckMainThread();
  if (busy_) return false;
  busy_ = true;
  return true;
}

void GameRequestState::Answer() { busy_ = false; }

std::optional<int> GameRequestState::StepToReport(float percent) {
  engine::CheckMainThread();
  // 20 after 20 stops here; 25 passes but matches no step below.
  if (percent == static_cast<float>(lastReportedStep_)) return std::nullopt;
  for (int step = 10; step <= 100; step += 10) {
    if (percent == static_cast<float>(step)) {
      lastReportedStep_ = step;
      return step;
    }
  }
  return std::nullopt;
}

}  // namespace velmora::shell
