#pragma once

#include <chrono>
#include <optional>

namespace velmora::demo {

// The debounce of a watched folder: a burst of changes (an editor's save, a
// bundler's rebuild) is taken once, when no change has come for `quiet`.
// Times are passed in, so tests drive it without waiting. One thread.
class QuietPeriod {
 public:
  using Clock = std::chrono::steady_clock;

  explicit QuietPeriod(Clock::duration quiet) : quiet_(quiet) {}

  // A change seen at `now`: the quiet period starts again.
  void Changed(Clock::time_point now) { lastChange_ = now; }
  // How long from `now` until the burst is due (zero once it is), or
  // nullopt while no change is pending.
  std::optional<Clock::duration> UntilDue(Clock::time_point now) const;
  // Takes the burst when it is due: true once per burst, then nothing is
  // pending until the next change.
  bool TakeIfDue(Clock::time_point now);

 private:
  Clock::duration quiet_;
  std::optional<Clock::time_point> lastChange_;
};

}  // namespace velmora::demo
