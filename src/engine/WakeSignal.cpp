#include "engine/WakeSignal.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <system_error>
#include <thread>

namespace velmora::engine {

namespace {
constexpr auto kFailedWaitPause = std::chrono::milliseconds(100);
}  // namespace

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
  return Wait(deadline, {}) != Woken::AtDeadline;
}

WakeSignal::Woken WakeSignal::Wait(std::chrono::steady_clock::time_point deadline,
                                   std::span<const int> readable, size_t* readyAt) {
  const bool endless = deadline == std::chrono::steady_clock::time_point::max();
  const auto left = deadline - std::chrono::steady_clock::now();
  if (!endless && left <= std::chrono::steady_clock::duration::zero()) return Woken::AtDeadline;
  timespec timeout{};
  if (!endless) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(left);
    timeout = {static_cast<time_t>(seconds.count()),
               static_cast<long>((left - seconds) / std::chrono::nanoseconds(1))};
  }
  constexpr size_t kMostDescriptors = 8;
  std::array<pollfd, kMostDescriptors + 1> entries{};
  entries[0] = pollfd{fd_, POLLIN, 0};
  const size_t count = 1 + std::min(readable.size(), kMostDescriptors);
  for (size_t i = 1; i < count; ++i) entries[i] = pollfd{readable[i - 1], POLLIN, 0};
  const int ready = ::ppoll(entries.data(), count, endless ? nullptr : &timeout, nullptr);
  if (ready == 0) return Woken::AtDeadline;
  if (ready < 0 && errno != EINTR) {
    // Never spin on a wait that cannot block: sleep out the deadline instead.
    // Without a deadline, a tenth of a second, after which a frame looks again.
    std::this_thread::sleep_until(endless ? std::chrono::steady_clock::now() + kFailedWaitPause
                                          : deadline);
    return Woken::AtDeadline;
  }
  if (ready > 0 && entries[0].revents == 0) {
    if (readyAt != nullptr) {
      size_t first = 1;
      while (first + 1 < count && entries[first].revents == 0) ++first;
      *readyAt = first - 1;
    }
    return Woken::Readable;
  }
  Take();
  return Woken::Notified;  // notified, or a signal ended the wait early
}

void WakeSignal::Take() {
  std::uint64_t notifications = 0;
  [[maybe_unused]] const ssize_t taken = ::read(fd_, &notifications, sizeof notifications);
}

}  // namespace velmora::engine
