#pragma once

#include <version>
#if defined(__cpp_lib_source_location)
#include <source_location>
#endif

namespace velmora::engine {

// Whether CheckMainThread checks: in debug builds, or in any build configured
// with -DVELMORA_MAIN_THREAD_CHECKS=ON. Otherwise it compiles to nothing.
#if !defined(NDEBUG) || defined(VELMORA_MAIN_THREAD_CHECKS)
inline constexpr bool kMainThreadChecks = true;
#else
inline constexpr bool kMainThreadChecks = false;
#endif

// The main thread is the thread that constructed a live runtime. A thread
// counts as it while it holds one; with no runtime alive anywhere, every
// thread does (a queue or an operation used on its own).
bool IsMainThread();
// Writes which function was called off the main thread, then aborts.
[[noreturn]] void FailOffMainThread(const char* function);

// Declares the calling function main thread only: aborts, naming it, when it
// is called from another thread while the checks are on.
#if defined(__cpp_lib_source_location)
inline void CheckMainThread(std::source_location where = std::source_location::current()) {
  if constexpr (kMainThreadChecks) {
    if (!IsMainThread()) FailOffMainThread(where.function_name());
  }
}
#else
// Compilers whose library lacks std::source_location (the fuzz build's) give
// the bare function name.
inline void CheckMainThread(const char* function = __builtin_FUNCTION()) {
  if constexpr (kMainThreadChecks) {
    if (!IsMainThread()) FailOffMainThread(function);
  }
}
#endif

namespace detail {
// Kept by Runtime: the calling thread holds one more live runtime, or one less.
void HoldMainThread();
void ReleaseMainThread();
}  // namespace detail

}  // namespace velmora::engine
