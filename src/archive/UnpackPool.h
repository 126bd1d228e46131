#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <limits>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "archive/EntryUnpacker.h"
#include "archive/UnpackContext.h"
#include "archive/UnpackJob.h"

namespace velmora::archive {

// Threads that unpack the jobs of one extraction into their temporary files,
// each taking the next job not yet taken, while the calling thread awaits the
// jobs in order. The calling thread unpacks a job itself when no thread has
// taken it yet, so the extraction finishes with any number of threads, none
// included. The jobs and the context must outlive the pool; the threads are
// stopped and joined however the pool ends. Start, Await and StopAndJoin are
// for the calling thread only.
class UnpackPool {
 public:
  UnpackPool(std::vector<UnpackJob>& jobs, const UnpackContext& context);
  ~UnpackPool();
  UnpackPool(const UnpackPool&) = delete;
  UnpackPool& operator=(const UnpackPool&) = delete;

  // How many threads to start for `jobs` jobs when `requested` are asked
  // for (0: one per processor): never more than jobs, never more than eight.
  static unsigned ThreadCount(unsigned requested, std::size_t jobs);

  // Starts up to `threads` threads; a thread that cannot be started (or,
  // for tests, any beyond `startable`) means fewer threads.
  void Start(unsigned threads, unsigned startable = std::numeric_limits<unsigned>::max());

  // Blocks until job `k` is unpacked or has failed, unpacking it here when
  // no thread has taken it. Throws std::bad_alloc when this thread's buffer
  // cannot be had.
  UnpackJob& Await(std::size_t k);

  // Lets the threads finish the job each has in hand, takes no new ones and
  // joins them.
  void StopAndJoin();

 private:
  void Work();
  // Records the outcome of `job`, unpacked by the thread holding the lock.
  static void Settle(UnpackJob& job);

  std::vector<UnpackJob>& jobs_;
  const UnpackContext& context_;
  std::mutex mutex_;  // guards every job's state
  std::condition_variable settled_;
  std::atomic<std::size_t> next_{0};  // the first job not yet taken
  std::atomic<bool> stop_{false};
  std::vector<std::thread> threads_;
  std::optional<EntryUnpacker> own_;  // the calling thread's
};

}  // namespace velmora::archive
