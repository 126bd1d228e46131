#include "engine/WakeSignal.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <system_error>
#include <thread>

namespace velmora::engine {

WakeSignal::WakeSignal() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  if (fd_ < 0) throw std::system_error(errno, std::generic_category(), "eventfd");
}

WakeSignal::~WakeSignal() { ::close(fd_); }

void WakeSignal::Notify() {
  const std::uint64_t one = 1;
  // Only a counter at its maximum refuses the write, and that is notified already.
  [[maybe_unused]] const ssize_t written = ::write(fd_, &one, sizeof one);
}

bool WakeSignal::WaitUntil(std::chrono::steady_clock::time_point deadline) {
  const auto left = deadline - std::chrono::steady_clock::now();
  if (left <= std::chrono::steady_clock::duration::zero()) return false;
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(left);
  const timespec timeout{static_cast<time_t>(seconds.count()),
                         static_cast<long>((left - seconds) / std::chrono::nanoseconds(1))};
  pollfd entry{fd_, POLLIN, 0};
  const int ready = ::ppoll(&entry, 1, &timeout, nullptr);
  if (ready == 0) return false;
  if (ready < 0 && errno != EINTR) {
    // Never spin on a wait that cannot block: sleep out the deadline instead.
    std::this_thread::sleep_until(deadline);
    return false;
  }
  std::uint64_t count = 0;
  [[maybe_unused]] const ssize_t taken = ::read(fd_, &count, sizeof count);
  return true;  // notified, or a signal ended the wait early
}

}  // namespace velmora::engine
