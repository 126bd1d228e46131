#include "net/DownloadFileWriter.h"

#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace velmora::net {

namespace {

// Written blocks kept for reuse, so a long download does not allocate per block.
constexpr size_t kSpareBlocks = 2;

}  // namespace

DownloadFileWriter::DownloadFileWriter(int fd) : fd_(fd) {
  block_.reserve(kBlockBytes);
  try {
    thread_ = std::thread([this] { Run(); });
  } catch (...) {
    ::close(fd_);
    throw;
  }
  // Named from here, so the name is there as soon as the writer exists.
  pthread_setname_np(thread_.native_handle(), kThreadName);
}

DownloadFileWriter::~DownloadFileWriter() {
  if (finished_) return;
  Stop(/*discard=*/true);
  ::close(fd_);
}

void DownloadFileWriter::Append(const char* data, size_t bytes) {
  if (finished_ || bytes == 0) return;
  block_.insert(block_.end(), data, data + bytes);
  if (block_.size() >= kBlockBytes) HandOver();
}

int DownloadFileWriter::Finish() {
  if (!finished_) {
    finished_ = true;
    HandOver();
    Stop(/*discard=*/false);
    if (::close(fd_) != 0 && error_.load() == 0) error_.store(errno, std::memory_order_release);
    fd_ = -1;
  }
  return Error();
}

void DownloadFileWriter::HandOver() {
  if (block_.empty()) return;
  std::vector<char> next;
  {
    std::lock_guard lock(mutex_);
    queued_.fetch_add(block_.size(), std::memory_order_relaxed);
    queue_.push_back(std::move(block_));
    if (!spare_.empty()) {
      next = std::move(spare_.back());
      spare_.pop_back();
    }
  }
  wake_.notify_one();
  next.clear();
  next.reserve(kBlockBytes);
  block_ = std::move(next);
}

void DownloadFileWriter::Stop(bool discard) {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    discard_ = discard;
  }
  wake_.notify_one();
  thread_.join();
}

void DownloadFileWriter::Run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return !queue_.empty() || stopping_; });
    if (discard_ || queue_.empty()) return;  // dropped, or stopping with everything written
    std::vector<char> block = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    // After a failed write the rest is dropped: the file is already incomplete.
    if (error_.load(std::memory_order_relaxed) == 0) WriteAll(block);
    lock.lock();
    queued_.fetch_sub(block.size(), std::memory_order_relaxed);
    if (spare_.size() < kSpareBlocks) spare_.push_back(std::move(block));
  }
}

void DownloadFileWriter::WriteAll(const std::vector<char>& block) {
  size_t written = 0;
  while (written < block.size()) {
    const ssize_t n = ::write(fd_, block.data() + written, block.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error_.store(n < 0 ? errno : EIO, std::memory_order_release);
      return;
    }
    written += static_cast<size_t>(n);
  }
}

}  // namespace velmora::net
