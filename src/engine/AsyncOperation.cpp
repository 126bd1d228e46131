/*
 * Moves an operation once from pending to done: Complete and Fail both end in Finish, which runs
 * the callbacks gathered by OnCompleted, and a second ending returns early.
 */
#include "engine/AsyncOperation.h"

#include <exception>

#include "engine/Log.h"
#include "engine/MainThread.h"

namespace velmora::engine {

void AsyncOperation::OnCompleted(std::function<void()> callback) {
  CheckMainThread();
  if (!callback) return;
  if (done_) {
    RunCallback(callback);
  } else {
    callbacks_.push_back(std::move(callback));
  }
}

void AsyncOperation::Complete() {
  CheckMainThread();
  if (done_) return;
  Finish();
}

void AsyncOperation::Fail(std::string error) {
  CheckMainThread();
  if (done_) return;
  // Set before Finish, because callbacks run inside it and may read Failed() and Error().
  failed_ = true;
  error_ = std::move(error);
  Finish();
}

void AsyncOperation::Finish() {
  // Done before the callbacks run, so one that calls OnCompleted gets its callback run at once
  // instead of queued.
  done_ = true;
  progress_ = 1.0f;
  auto callbacks = std::move(callbacks_);
  callbacks_.clear();
  for (auto& callback : callbacks) RunCallback(callback);
}

void AsyncOperation::RunCallback(const std::function<void()>& callback) const {
  try {
    callback();
  } catch (...) {
    Log::Error("A completion callback of " +
               (description_.empty() ? std::string("an operation") : description_) +
               " failed: " + Log::Describe(std::current_exception()));
  }
}

}  // namespace velmora::engine
