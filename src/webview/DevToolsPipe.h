#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

namespace velmora::webview {

// Our end of the browser's debugging pipe: NUL-terminated JSON messages in
// both directions over one connected stream socket. Reading runs on a thread
// of its own; a message is written at once when nothing waits before it and
// the socket takes it without waiting, otherwise by a writer thread, so
// neither a slow browser nor a burst of commands ever blocks the caller.
//
// Threads: Start, Send and Close may be called from one owning thread. The
// handlers run on the reader thread: `onMessages` with every message parsed
// from one read, in the order the browser wrote them, and `onClosed` once,
// after the last message, when the browser closed its end or the connection
// broke. A message that is not JSON is logged and skipped.
class DevToolsPipe {
 public:
  using MessagesHandler = std::function<void(std::vector<nlohmann::json> messages)>;
  using ClosedHandler = std::function<void()>;

  DevToolsPipe() = default;
  ~DevToolsPipe();
  DevToolsPipe(const DevToolsPipe&) = delete;
  DevToolsPipe& operator=(const DevToolsPipe&) = delete;

  // Takes ownership of `socketFd` and starts both threads.
  void Start(int socketFd, MessagesHandler onMessages, ClosedHandler onClosed);
  // Queues one message; returns at once. Ignored once the pipe is closed.
  void Send(std::string message);
  // Stops both threads (queued messages still unwritten are dropped) and
  // closes the socket. The reader's handlers are not called after it returns.
  void Close();

  bool IsOpen() const { return fd_ >= 0; }
  // Bytes queued but not yet written (for the caller's diagnostics).
  size_t QueuedBytes();

 private:
  void ReadLoop();
  void WriteLoop();

  int fd_ = -1;
  MessagesHandler onMessages_;
  ClosedHandler onClosed_;
  std::thread reader_;
  std::thread writer_;

  std::mutex mutex_;  // guards the write queue and the stop flag
  std::condition_variable wake_;
  std::deque<std::string> queue_;
  size_t queuedBytes_ = 0;
  bool stopping_ = false;
  bool writeFailed_ = false;
  bool writerBusy_ = false;  // the writer is part-way through a message
};

}  // namespace velmora::webview
