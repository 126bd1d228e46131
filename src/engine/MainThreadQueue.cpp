#include "engine/MainThreadQueue.h"

#include <utility>

#include "engine/MainThread.h"

namespace velmora::engine {

bool MainThreadQueue::Post(Work work) {
  std::lock_guard lock(mutex_);
  const bool wasEmpty = pending_.empty();
  pending_.push_back(std::move(work));
  empty_.store(false, std::memory_order_release);
  return wasEmpty;
}

void MainThreadQueue::RunPending(const FailureHandler& onFailure,
                                 const std::function<void()>& beforeBatch) {
  CheckMainThread();
  if (empty_.load(std::memory_order_acquire)) return;
  // A local batch, so that work which runs the queue again (a nested frame)
  // cannot disturb the batch being walked.
  std::vector<Work> batch = std::exchange(spare_, {});
  {
    std::lock_guard lock(mutex_);
    batch.swap(pending_);
    empty_.store(true, std::memory_order_release);
  }
  if (beforeBatch) beforeBatch();
  for (Work& work : batch) {
    try {
      work();
    } catch (...) {
      if (onFailure(std::current_exception()) == AfterFailure::DropTheRest) break;
    }
  }
  batch.clear();
  spare_ = std::move(batch);
}

}  // namespace velmora::engine
