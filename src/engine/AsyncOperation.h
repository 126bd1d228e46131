#pragma once

#include <functional>
#include <string>
#include <vector>

namespace velmora::engine {

// An operation that completes in a later frame (a background scene load or
// unload, a web request), successfully or with a failure. Routines can
// co_await a std::shared_ptr to one and then read Failed() and Error().
// Checks it runs on the main thread.
class AsyncOperation {
 public:
  // `description` names the operation in log lines ("the background load of
  // the scene \"Splash\"").
  explicit AsyncOperation(std::string description = {}) : description_(std::move(description)) {}
  virtual ~AsyncOperation() = default;

  bool IsDone() const { return done_; }
  float Progress() const { return done_ ? 1.0f : progress_; }
  // Done, and ended by a failure; Error() then says why.
  bool Failed() const { return failed_; }
  const std::string& Error() const { return error_; }
  const std::string& Description() const { return description_; }

  // Runs `callback` when the operation completes, or at once when it already
  // has. A callback that throws is logged; the others still run.
  void OnCompleted(std::function<void()> callback);

  // For producers: report progress, then completion or failure (once; later
  // calls do nothing).
  void SetProgress(float progress) { progress_ = progress; }
  void Complete();
  void Fail(std::string error);

 private:
  void Finish();
  void RunCallback(const std::function<void()>& callback) const;

  std::string description_;
  bool done_ = false;
  bool failed_ = false;
  float progress_ = 0.0f;
  std::string error_;
  std::vector<std::function<void()>> callbacks_;
};

}  // namespace velmora::engine
