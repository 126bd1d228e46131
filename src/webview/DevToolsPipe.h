#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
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
// handlers run on the reader thread: `onMessages` with the messages parsed
// from one read, in the order the browser wrote them (the first of a read
// alone, as soon as it is parsed, the others together), and `onClosed` once,
// after the last message, when the browser closed its end or the connection
// broke. A message that is not JSON is logged and skipped. Small, shallow
// messages (most of them) are read by text::ShallowJson, to the same tree the
// full parser gives for them; the others by the full parser.
//
// An event of the limited method (SetEventLimit) longer than its limit is
// never held or parsed whole: as it streams in only its ends are kept, and
// it is handed on in its place as a small summary (OversizedEvent) with its
// length, so a huge event costs no more memory than a small one.
class DevToolsPipe {
 public:
  using MessagesHandler = std::function<void(std::vector<nlohmann::json> messages)>;
  using ClosedHandler = std::function<void()>;

  DevToolsPipe() = default;
  ~DevToolsPipe();
  DevToolsPipe(const DevToolsPipe&) = delete;
  DevToolsPipe& operator=(const DevToolsPipe&) = delete;

  // Events of `method` longer than `maxBytes` arrive as summaries. Before Start.
  void SetEventLimit(std::string method, size_t maxBytes);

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
  // Parses `message` into `messages`, or summarises it when it is a limited
  // event beyond its limit.
  void Finish(std::string_view message, std::vector<nlohmann::json>& messages) const;
  bool IsLimited(std::string_view message) const;
  void WriteLoop();

  int fd_ = -1;
  MessagesHandler onMessages_;
  ClosedHandler onClosed_;
  std::string limitedMethod_;
  size_t maxEventBytes_ = 0;  // 0: no limit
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
