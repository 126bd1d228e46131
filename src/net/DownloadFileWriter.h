#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace velmora::net {

// Writes one download's body to its file on a thread of its own, in the order
// it was appended, so the frame loop never waits for the disk while data
// arrives. The body is handed over in blocks of about kBlockBytes; Full()
// tells the caller to stop taking data once about kQueueLimitBytes wait.
// Every method is for the one thread that owns the object (the main thread).
class DownloadFileWriter {
 public:
  static constexpr size_t kBlockBytes = 512 * 1024;
  static constexpr size_t kQueueLimitBytes = 4 * 1024 * 1024;
  // The writer thread's name, as the system lists it.
  static constexpr const char* kThreadName = "download-writer";

  // Takes ownership of `fd` (open for writing) and starts the thread.
  // Throws std::system_error when no thread can be started; `fd` is then closed.
  explicit DownloadFileWriter(int fd);
  // Drops whatever is not yet written, waits for the thread and closes the file.
  ~DownloadFileWriter();
  DownloadFileWriter(const DownloadFileWriter&) = delete;
  DownloadFileWriter& operator=(const DownloadFileWriter&) = delete;

  // Copies `bytes` of `data` for writing. Ignored after Finish().
  void Append(const char* data, size_t bytes);
  // True while handed-over blocks of at least kQueueLimitBytes wait to be written.
  bool Full() const { return queued_.load(std::memory_order_relaxed) >= kQueueLimitBytes; }
  // The errno of the first failed write so far, or 0.
  int Error() const { return error_.load(std::memory_order_acquire); }
  // Writes everything appended, waits for it, closes the file: 0, or the errno of
  // the first failed write or of the close. Later calls return the same.
  int Finish();

 private:
  void HandOver();
  void Run();
  void Stop(bool discard);
  void WriteAll(const std::vector<char>& block);

  int fd_;
  std::vector<char> block_;  // being filled by the owning thread
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::vector<char>> queue_;   // guarded by mutex_
  std::vector<std::vector<char>> spare_;  // written blocks kept for reuse; guarded by mutex_
  bool stopping_ = false;                 // guarded by mutex_
  bool discard_ = false;                  // guarded by mutex_
  std::atomic<size_t> queued_{0};         // bytes handed over, not yet written
  std::atomic<int> error_{0};
  bool finished_ = false;
  std::thread thread_;
};

}  // namespace velmora::net
