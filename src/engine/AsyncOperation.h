#pragma once

#include <functional>
#include <vector>

namespace velmora::engine {

// An operation that completes in a later frame (a background scene load or
// unload, a web request). Routines can co_await a std::shared_ptr to one.
// Main thread only.
class AsyncOperation {
 public:
  virtual ~AsyncOperation() = default;

  bool IsDone() const { return done_; }
  float Progress() const { return done_ ? 1.0f : progress_; }

  // Runs `callback` when the operation completes, or at once when it already has.
  void OnCompleted(std::function<void()> callback);

  // For producers: report progress, then completion (once; later calls do nothing).
  void SetProgress(float progress) { progress_ = progress; }
  void Complete();

 private:
  bool done_ = false;
  float progress_ = 0.0f;
  std::vector<std::function<void()>> callbacks_;
};

}  // namespace velmora::engine
