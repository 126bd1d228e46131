/*
 * Shares jobs out through one atomic counter: a worker claims the next index, while the calling
 * thread claims exactly the job it awaits, so no job is unpacked twice. Outcomes are published
 * under the mutex, and the condition variable wakes the waiting caller. Jobs are to be awaited in
 * rising order from 0; with no threads running, skipping ahead would wait forever.
 */
#include "archive/UnpackPool.h"

#include <algorithm>
#include <system_error>

namespace velmora::archive {

namespace {

constexpr unsigned kMaxThreads = 8;

}  // namespace

UnpackPool::UnpackPool(std::vector<UnpackJob>& jobs, const UnpackContext& context)
    : jobs_(jobs), context_(context) {}

UnpackPool::~UnpackPool() { StopAndJoin(); }

unsigned UnpackPool::ThreadCount(unsigned requested, std::size_t jobs) {
  if (requested == 0) requested = std::max(1u, std::thread::hardware_concurrency());
  // With 0 requested on 16 processors and 3 jobs, the least of 16, 8 and 3 gives 3 threads.
  return std::min<unsigned>({requested, kMaxThreads, static_cast<unsigned>(jobs)});
}

void UnpackPool::Start(unsigned threads, unsigned startable) {
  for (unsigned w = 0; w < threads; ++w) {
    try {
      if (w >= startable) {
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
      }
      threads_.emplace_back([this] { Work(); });
    } catch (const std::system_error&) {
      break;  // fewer threads
    }
  }
}

void UnpackPool::Settle(UnpackJob& job) {
  job.state = job.Unpacked() ? UnpackJob::State::Ready : UnpackJob::State::Failed;
}

void UnpackPool::Work() {
  try {
    EntryUnpacker unpacker(context_);
    while (!stop_) {
      // The counter may run past the last job, once for each thread that finds nothing left.
      const std::size_t k = next_.fetch_add(1);
      if (k >= jobs_.size()) break;
      unpacker.Unpack(jobs_[k]);
      // Taken only after unpacking, so threads unpack in parallel and lock just to publish.
      std::lock_guard lock(mutex_);
      Settle(jobs_[k]);
      settled_.notify_all();
    }
  } catch (...) {
    // Its buffer could not be had: this thread takes no job; the others
    // and the calling thread do them.
  }
}

UnpackJob& UnpackPool::Await(std::size_t k) {
  UnpackJob& job = jobs_[k];
  std::unique_lock lock(mutex_);
  while (job.state == UnpackJob::State::Pending) {
    // Set afresh each round, since a failed exchange overwrites it with the counter's current
    // value.
    std::size_t unclaimed = k;
    if (next_.compare_exchange_strong(unclaimed, k + 1)) {
      // No thread has taken it yet (or none runs): unpack it here.
      lock.unlock();
      if (!own_) own_.emplace(context_);
      own_->Unpack(job);
      lock.lock();
      Settle(job);
      break;
    }
    settled_.wait(lock);
  }
  return job;
}

void UnpackPool::StopAndJoin() {
  stop_ = true;
  for (auto& thread : threads_) {
    if (thread.joinable()) thread.join();
  }
  // Leaves nothing to join when the destructor calls this again.
  threads_.clear();
}

}  // namespace velmora::archive
