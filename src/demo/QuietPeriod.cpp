/*
 * Keeps just the time of the last change, so a later change moves the due time back.
 */
#include "demo/QuietPeriod.h"

#include <algorithm>

namespace velmora::demo {

std::optional<QuietPeriod::Clock::duration> QuietPeriod::UntilDue(Clock::time_point now) const {
  if (!lastChange_) return std::nullopt;
  // With a quiet time of 300 ms and 100 ms passed, 200 ms are left; after 400 ms the result is
  // zero, not negative.
  return std::max(Clock::duration::zero(), *lastChange_ + quiet_ - now);
}

bool QuietPeriod::TakeIfDue(Clock::time_point now) {
  const auto left = UntilDue(now);
  if (!left || *left > Clock::duration::zero()) return false;
  lastChange_.reset();
  return true;
}

}  // namespace velmora::demo
