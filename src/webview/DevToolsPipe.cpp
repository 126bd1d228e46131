#include "webview/DevToolsPipe.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <utility>

#include "engine/Log.h"
#include "text/ShallowJson.h"
#include "webview/OversizedEvent.h"

namespace velmora::webview {

namespace {
constexpr size_t kReadBlock = 256 * 1024;
}

DevToolsPipe::~DevToolsPipe() { Close(); }

void DevToolsPipe::Start(int socketFd, MessagesHandler onMessages, ClosedHandler onClosed) {
  fd_ = socketFd;
  onMessages_ = std::move(onMessages);
  onClosed_ = std::move(onClosed);
  reader_ = std::thread([this] { ReadLoop(); });
  writer_ = std::thread([this] { WriteLoop(); });
}

void DevToolsPipe::Send(std::string message) {
  if (fd_ < 0) return;
  message.push_back('\0');
  {
    std::lock_guard lock(mutex_);
    if (stopping_ || writeFailed_) return;
    // An empty queue is not enough: WriteLoop may have popped a message and written only part of
    // it, and these bytes would land in its middle.
    if (queue_.empty() && !writerBusy_) {
      // Nothing is ahead of it: write what the socket takes now, without
      // waiting, and leave only the rest to the writer.
      const ssize_t n = ::send(fd_, message.data(), message.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n == static_cast<ssize_t>(message.size())) return;
      // If the socket took 100 of 250 bytes, the remaining 150 are queued and go out next. When
      // nothing was taken, the whole message is queued, and a real socket error then shows up in
      // WriteLoop.
      if (n > 0) message.erase(0, static_cast<size_t>(n));
    }
    queuedBytes_ += message.size();
    queue_.push_back(std::move(message));
  }
  wake_.notify_one();
}

size_t DevToolsPipe::QueuedBytes() {
  std::lock_guard lock(mutex_);
  return queuedBytes_;
}

void DevToolsPipe::Close() {
  if (fd_ < 0) return;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    queue_.clear();
    queuedBytes_ = 0;
  }
  wake_.notify_one();
  // Wakes a reader blocked in recv and a writer blocked in send.
  ::shutdown(fd_, SHUT_RDWR);
  // Both joins come before the descriptor is closed, or a thread could use a number the system had
  // already given to something else. Close must not be called from a handler: the reader would be
  // joining itself.
  if (reader_.joinable()) reader_.join();
  if (writer_.joinable()) writer_.join();
  ::close(fd_);
  fd_ = -1;
}

void DevToolsPipe::SetEventLimit(std::string method, size_t maxBytes) {
  limitedMethod_ = std::move(method);
  maxEventBytes_ = maxBytes;
}

bool DevToolsPipe::IsLimited(std::string_view message) const {
  return maxEventBytes_ > 0 && message.size() > maxEventBytes_ &&
         OversizedEvent::HasMethod(message, limitedMethod_);
}

void DevToolsPipe::Finish(std::string_view message, std::vector<nlohmann::json>& messages) const {
  if (IsLimited(message)) {
    OversizedEvent event;
    event.Add(message);
    messages.push_back(event.Summary(limitedMethod_));
    return;
  }
  // Most messages are small and shallow: read quickly, to the same tree.
  if (auto quick = text::ShallowJson::Parse(message)) {
    messages.push_back(std::move(*quick));
    return;
  }
  try {
    messages.push_back(nlohmann::json::parse(message.begin(), message.end()));
  } catch (const std::exception& error) {
    engine::Log::Warning(std::string("web view: unreadable message from the browser: ") +
                         error.what());
  }
}

void DevToolsPipe::ReadLoop() {
  std::string buffer;                      // the message read in part
  std::optional<OversizedEvent> skipping;  // a limited event beyond its limit, read in part
  std::vector<char> block(kReadBlock);
  std::vector<nlohmann::json> messages;
  // Hands over what is parsed; false once the pipe is closing.
  const auto handOver = [&] {
    {
      std::lock_guard lock(mutex_);
      if (stopping_) return false;
    }
    onMessages_(std::exchange(messages, {}));
    return true;
  };
  while (true) {
    const ssize_t got = ::recv(fd_, block.data(), block.size(), 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    std::string_view chunk(block.data(), static_cast<size_t>(got));
    bool first = true;  // the read's first message is handed over alone, at once
    while (!chunk.empty()) {
      const size_t end = chunk.find('\0');
      const std::string_view piece = chunk.substr(0, end);
      chunk.remove_prefix(end == std::string_view::npos ? chunk.size() : end + 1);
      if (skipping) {
        skipping->Add(piece);
        if (end == std::string_view::npos) break;
        messages.push_back(skipping->Summary(limitedMethod_));
        skipping.reset();
      } else if (end != std::string_view::npos && buffer.empty()) {
        Finish(piece, messages);  // whole within this read: no copy
      } else {
        buffer.append(piece);
        if (end != std::string_view::npos) {
          Finish(buffer, messages);
          buffer.clear();
        } else if (IsLimited(buffer)) {
          skipping.emplace();
          skipping->Add(buffer);
          std::string().swap(buffer);  // its memory goes back at once
        }
      }
      // The browser often writes a page's message and an answer together:
      // the message need not wait while the answer is parsed.
      if (first && !messages.empty() && !chunk.empty()) {
        first = false;
        if (!handOver()) return;
      }
    }
    if (!messages.empty() && !handOver()) return;
  }
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
  }
  onClosed_();
}

void DevToolsPipe::WriteLoop() {
  while (true) {
    std::string message;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      if (stopping_) return;
      message = std::move(queue_.front());
      queue_.pop_front();
      writerBusy_ = true;
    }
    size_t sent = 0;
    while (sent < message.size()) {
      // MSG_NOSIGNAL: a browser that died must not take the shell with it.
      const ssize_t n = ::send(fd_, message.data() + sent, message.size() - sent, MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {  // the reader reports the closed connection
        std::lock_guard lock(mutex_);
        // This thread is ending and nothing would drain the queue, so the flag makes later Sends
        // drop their messages.
        writeFailed_ = true;
        queue_.clear();
        queuedBytes_ = 0;
        return;
      }
      sent += static_cast<size_t>(n);
    }
    std::lock_guard lock(mutex_);
    writerBusy_ = false;
    // A message counts as queued until it is fully written. Close may have zeroed the count
    // meanwhile, and the minimum keeps the unsigned subtraction from wrapping.
    queuedBytes_ -= std::min(queuedBytes_, message.size());
  }
}

}  // namespace velmora::webview
