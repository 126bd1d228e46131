/*
 * Tells the main thread by two counts: the runtimes held by the calling thread and those alive in
 * the whole process. HoldMainThread and ReleaseMainThread change both, so each pair must run on
 * the same thread or the per-thread count goes wrong.
 */
#include "engine/MainThread.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace velmora::engine {

namespace {

std::atomic<int> liveRuntimes{0};
thread_local int runtimesHeldHere = 0;

}  // namespace

bool IsMainThread() {
  return runtimesHeldHere > 0 || liveRuntimes.load(std::memory_order_acquire) == 0;
}

void FailOffMainThread(const char* function) {
  std::fprintf(stderr,
               "%s is main thread only and was called off the thread that runs the runtime\n",
               function);
  std::fflush(stderr);
  std::abort();
}

namespace detail {

void HoldMainThread() {
  ++runtimesHeldHere;
  liveRuntimes.fetch_add(1, std::memory_order_acq_rel);
}

void ReleaseMainThread() {
  --runtimesHeldHere;
  liveRuntimes.fetch_sub(1, std::memory_order_acq_rel);
}

}  // namespace detail

}  // namespace velmora::engine
