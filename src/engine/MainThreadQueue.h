#pragma once

#include <atomic>
#include <exception>
#include <functional>
#include <mutex>
#include <vector>

namespace velmora::engine {

// Work handed to the main thread from any thread. Post is safe from any
// thread; RunPending, on the main thread, runs everything posted before it
// began, each item exactly once and in the order posted. Work posted while a
// batch runs, by the batch itself or by another thread, waits for the next
// RunPending, so work that posts more cannot stall the caller. The lock is
// held only to take the batch; the work runs outside it, so it may post
// without deadlock, and no lock is taken at all while nothing is pending.
class MainThreadQueue {
 public:
  using Work = std::function<void()>;
  // What RunPending does after an item has thrown.
  enum class AfterFailure { RunTheRest, DropTheRest };
  // Logs a failure of an item (the exception it threw) and says what follows.
  using FailureHandler = std::function<AfterFailure(const std::exception_ptr&)>;

  MainThreadQueue() = default;
  MainThreadQueue(const MainThreadQueue&) = delete;
  MainThreadQueue& operator=(const MainThreadQueue&) = delete;

  // Any thread. True when the queue was empty before, so that this item
  // begins what the next RunPending takes (the moment to wake the main thread).
  bool Post(Work work);
  // Any thread; may be stale by the posts of that instant, which wake the
  // main thread in any case.
  bool HasPending() const { return !empty_.load(); }
  // Main thread (checked). What the items captured is released before it returns.
  // `beforeBatch`, when given, runs once a batch is taken and before its first
  // item, not at all when nothing is pending: what it looks at then is at least
  // as new as every item's posting.
  void RunPending(const FailureHandler& onFailure, const std::function<void()>& beforeBatch = {});

 private:
  std::mutex mutex_;
  std::vector<Work> pending_;
  // Written under the lock, read without it by RunPending: a stale "empty"
  // only delays work posted that instant to the next RunPending.
  std::atomic<bool> empty_{true};
  // The last batch's storage, kept so that its capacity is reused.
  std::vector<Work> spare_;
};

}  // namespace velmora::engine
