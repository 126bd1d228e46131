#pragma once

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace velmora::testing {

// Threads of this process whose system name is `name`.
inline size_t ThreadsNamed(std::string_view name) {
  size_t count = 0;
  std::error_code error;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
    std::ifstream comm(task.path() / "comm");
    std::string line;
    if (std::getline(comm, line) && line == name) ++count;
  }
  return count;
}

// Whether any descriptor of this process refers to `file`.
inline bool IsOpenHere(const std::filesystem::path& file) {
  std::error_code error;
  const auto target = std::filesystem::canonical(file, error);
  if (error) return false;
  for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd", error)) {
    std::error_code linkError;
    if (std::filesystem::read_symlink(fd.path(), linkError) == target) return true;
  }
  return false;
}

// `bytes` bytes that do not repeat within any short window, so a block written
// twice, dropped or out of order changes the content.
inline std::string PatternBytes(size_t bytes, std::uint32_t seed = 1) {
  std::string out(bytes, '\0');
  std::uint32_t state = seed;
  for (char& c : out) {
    state = state * 1664525u + 1013904223u;
    c = static_cast<char>(state >> 24);
  }
  return out;
}

// A loopback port that refuses connections: bound, never listening, for the
// lifetime of the object.
class RefusingPort {
 public:
  RefusingPort() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
  }
  ~RefusingPort() { ::close(fd_); }
  RefusingPort(const RefusingPort&) = delete;
  RefusingPort& operator=(const RefusingPort&) = delete;
  std::string Url(const std::string& target) const {
    return "http://127.0.0.1:" + std::to_string(port_) + target;
  }

 private:
  int fd_ = -1;
  unsigned short port_ = 0;
};

// A loopback port whose listener never accepts and whose queue is full, so a
// connection attempt gets no answer at all and waits until it times out.
class UnansweringPort {
 public:
  UnansweringPort() {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener_, 0);
    socklen_t length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    // Connections nobody accepts fill the queue; later handshakes go unanswered.
    for (int i = 0; i < 3; ++i) {
      const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
      ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
      fillers_.push_back(fd);
    }
  }
  ~UnansweringPort() {
    for (const int fd : fillers_) ::close(fd);
    ::close(listener_);
  }
  UnansweringPort(const UnansweringPort&) = delete;
  UnansweringPort& operator=(const UnansweringPort&) = delete;
  std::string Url(const std::string& target) const {
    return "http://127.0.0.1:" + std::to_string(port_) + target;
  }

 private:
  int listener_ = -1;
  std::vector<int> fillers_;
  unsigned short port_ = 0;
};

// Stands in for the engine's main-thread queue: work is posted from any
// thread and runs on the thread that calls Run..., in the order it was posted.
// Waiting blocks on the queue itself, so a test moves on the moment the work
// it waits for arrives.
class MainQueue {
 public:
  using Work = std::function<void()>;

  // What a client is given to reach "the main thread".
  std::function<void(Work)> Poster() {
    return [this](Work work) { Post(std::move(work)); };
  }

  void Post(Work work) {
    {
      std::lock_guard lock(mutex_);
      queue_.push_back(std::move(work));
    }
    posted_.notify_all();
  }

  // Runs posted work until `done` holds (checked before each item, and now
  // and then while idle for conditions that posted work does not change);
  // false when a generous real-time limit passed first.
  bool RunUntil(const std::function<bool()>& done,
                std::chrono::seconds limit = std::chrono::seconds(30)) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      Work work;
      {
        std::unique_lock lock(mutex_);
        const auto now = std::chrono::steady_clock::now();
        if (now > until) return false;
        if (!posted_.wait_until(lock, std::min(until, now + std::chrono::milliseconds(10)),
                                [this] { return !queue_.empty(); })) {
          continue;
        }
        work = std::move(queue_.front());
        queue_.pop_front();
      }
      Run(work);
    }
    return true;
  }

  // Runs what is queued right now without waiting; how many items ran.
  size_t RunPending() {
    size_t ran = 0;
    for (;;) {
      Work work;
      {
        std::lock_guard lock(mutex_);
        if (queue_.empty()) return ran;
        work = std::move(queue_.front());
        queue_.pop_front();
      }
      Run(work);
      ++ran;
    }
  }

  // Whether posted work is running on this queue right now.
  bool Inside() const { return inside_; }

 private:
  void Run(Work& work) {
    inside_ = true;
    work();
    inside_ = false;
  }

  std::mutex mutex_;
  std::condition_variable posted_;
  std::deque<Work> queue_;
  bool inside_ = false;
};

}  // namespace velmora::testing
