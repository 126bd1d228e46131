#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "webview/DevToolsPipe.h"

namespace velmora::webview {
namespace {

using namespace std::chrono_literals;

constexpr int kPipes = 4;
constexpr int kMessages = 400;
// Bounds a wait that fails the test; never a pause.
constexpr auto kPatience = 120s;

// Sizes from a few bytes to several times the socket's buffer, so messages are
// written at once, in part and by the writer thread, and read across reads.
std::size_t PadSize(int seq) { return (seq % 7 == 0) ? 50000 + seq * 13 : seq % 97; }

std::string Message(const char* from, int seq) {
  return nlohmann::json{{"from", from}, {"seq", seq}, {"pad", std::string(PadSize(seq), 'x')}}
      .dump();
}

// What one end received, in order: a gap, a repeat or a torn message shows as
// a wrong sequence number or pad.
struct Received {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<nlohmann::json> messages;
  int closedCalls = 0;
  bool afterClose = false;  // a handler ran once Close had returned

  void Add(std::vector<nlohmann::json> batch) {
    std::lock_guard lock(mutex);
    for (auto& message : batch) messages.push_back(std::move(message));
    changed.notify_all();
  }
  bool WaitFor(std::size_t count) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, kPatience, [&] { return messages.size() >= count; });
  }
};

void ExpectInOrder(const std::vector<nlohmann::json>& messages, const char* from) {
  for (std::size_t i = 0; i < messages.size(); ++i) {
    const int seq = static_cast<int>(i);
    ASSERT_EQ(messages[i].value("from", ""), from) << "message " << i;
    ASSERT_EQ(messages[i].value("seq", -1), seq) << "message " << i;
    ASSERT_EQ(messages[i].value("pad", "").size(), PadSize(seq)) << "message " << i;
  }
}

// The browser's end of one pipe: a thread that writes its messages and one
// that reads and parses what the shell writes, until the socket ends.
class BrowserEnd {
 public:
  explicit BrowserEnd(int fd) : fd_(fd) {}
  ~BrowserEnd() {
    Join();
    ::close(fd_);
  }

  // Writes `count` messages, then shuts its writing side when `thenShutdown`.
  void StartWriting(int count, bool thenShutdown) {
    writer_ = std::thread([this, count, thenShutdown] {
      for (int seq = 0; seq < count; ++seq) {
        std::string bytes = Message("browser", seq);
        bytes.push_back('\0');
        if (!WriteAll(bytes)) return;
      }
      if (thenShutdown) ::shutdown(fd_, SHUT_WR);
    });
  }
  void StartReading() {
    reader_ = std::thread([this] {
      std::string buffer;
      char block[8192];
      for (;;) {
        const ssize_t got = ::recv(fd_, block, sizeof block, 0);
        if (got <= 0) break;
        buffer.append(block, static_cast<std::size_t>(got));
        std::vector<nlohmann::json> batch;
        std::size_t begin = 0;
        for (std::size_t end; (end = buffer.find('\0', begin)) != std::string::npos;
             begin = end + 1) {
          // A torn or mixed message stays in the record, where the order check fails.
          batch.push_back(nlohmann::json::parse(buffer.substr(begin, end - begin), nullptr, false));
        }
        buffer.erase(0, begin);
        received.Add(std::move(batch));
      }
      leftover = buffer;
      ended = true;
      received.changed.notify_all();
    });
  }
  void Join() {
    if (writer_.joinable()) writer_.join();
    if (reader_.joinable()) reader_.join();
  }

  Received received;
  std::string leftover;  // bytes after the last whole message, read once the socket ended
  std::atomic<bool> ended = false;

 private:
  bool WriteAll(const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
      const ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return false;
      sent += static_cast<std::size_t>(n);
    }
    return true;
  }

  int fd_;
  std::thread writer_;
  std::thread reader_;
};

// One pipe and the browser at its other end, over a socket with small buffers.
struct Connection {
  Connection() {
    int fds[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    const int small = 4096;
    for (int fd : fds) {
      ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
      ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    }
    shellFd = fds[0];
    browser = std::make_unique<BrowserEnd>(fds[1]);
  }

  // Starts the browser's reader, the pipe, then the browser's writer with
  // its `count` messages (its side shut after them when `thenShutdown`).
  void Open(int count, bool thenShutdown) {
    browser->StartReading();
    Start();
    browser->StartWriting(count, thenShutdown);
  }
  void Start() {
    pipe.Start(
        shellFd,
        [this](std::vector<nlohmann::json> batch) {
          if (closeReturned) shell.afterClose = true;
          shell.Add(std::move(batch));
        },
        [this] {
          std::lock_guard lock(shell.mutex);
          if (closeReturned) shell.afterClose = true;
          ++shell.closedCalls;
          shell.changed.notify_all();
        });
  }
  void SendAll(int count) {
    for (int seq = 0; seq < count; ++seq) pipe.Send(Message("shell", seq));
  }
  void Close() {
    pipe.Close();
    closeReturned = true;
  }

  int shellFd = -1;
  DevToolsPipe pipe;
  Received shell;  // what the pipe's handlers were given
  std::atomic<bool> closeReturned = false;
  std::unique_ptr<BrowserEnd> browser;
};

// Runs `owner` for each of kPipes connections, each on a thread of its own;
// returns them once every owner has returned, the browser's threads joined.
std::vector<std::unique_ptr<Connection>> RunOwners(const std::function<void(Connection&)>& owner) {
  std::vector<std::unique_ptr<Connection>> connections;
  for (int i = 0; i < kPipes; ++i) connections.push_back(std::make_unique<Connection>());
  std::vector<std::thread> owners;
  for (auto& connection : connections) {
    owners.emplace_back([&owner, &c = *connection] { owner(c); });
  }
  for (auto& thread : owners) thread.join();
  for (auto& connection : connections) connection->browser->Join();
  return connections;
}

// Several pipes, each owned by a thread of its own, carry bursts both ways at
// once while the browser reads in small pieces.
TEST(DevToolsPipeThreadStressTest, ThreadStressEveryMessageArrivesWholeAndInOrderBothWays) {
  const auto connections = RunOwners([](Connection& c) {
    c.Open(kMessages, false);
    c.SendAll(kMessages);
    EXPECT_TRUE(c.browser->received.WaitFor(kMessages));
    EXPECT_TRUE(c.shell.WaitFor(kMessages));
    c.Close();
  });
  for (int i = 0; i < kPipes; ++i) {
    SCOPED_TRACE(i);
    Connection& c = *connections[i];
    EXPECT_TRUE(c.browser->ended);
    EXPECT_EQ(c.browser->leftover, "");
    ASSERT_EQ(c.browser->received.messages.size(), static_cast<std::size_t>(kMessages));
    ExpectInOrder(c.browser->received.messages, "shell");
    ASSERT_EQ(c.shell.messages.size(), static_cast<std::size_t>(kMessages));
    ExpectInOrder(c.shell.messages, "browser");
    EXPECT_EQ(c.shell.closedCalls, 0);  // closed by us, not by the browser
    EXPECT_FALSE(c.shell.afterClose);
  }
}

// Closing in the middle of traffic both ways: what arrived on either side is
// whole and in order up to where it stopped, no handler runs once Close has
// returned, the browser sees the end, and sends after it are ignored.
TEST(DevToolsPipeThreadStressTest, ThreadStressCloseInTheMiddleOfTrafficIsClean) {
  const auto connections = RunOwners([](Connection& c) {
    c.Open(kMessages, false);
    c.SendAll(kMessages / 2);
    // Some of each direction has gone through; the rest is on its way.
    EXPECT_TRUE(c.shell.WaitFor(kMessages / 8));
    EXPECT_TRUE(c.browser->received.WaitFor(kMessages / 8));
    c.Close();
    EXPECT_FALSE(c.pipe.IsOpen());
    c.SendAll(3);
    EXPECT_EQ(c.pipe.QueuedBytes(), 0u);
  });
  for (int i = 0; i < kPipes; ++i) {
    SCOPED_TRACE(i);
    Connection& c = *connections[i];
    // The browser's reader has ended because the pipe closed its socket.
    EXPECT_TRUE(c.browser->ended);
    ExpectInOrder(c.browser->received.messages, "shell");
    EXPECT_LE(c.browser->received.messages.size(), static_cast<std::size_t>(kMessages / 2));
    ExpectInOrder(c.shell.messages, "browser");
    EXPECT_FALSE(c.shell.afterClose);
    EXPECT_EQ(c.shell.closedCalls, 0);
  }
}

// The browser sends its last message and ends its side while the shell keeps
// sending: every message before the end is delivered, then the close is told
// once, after the last of them.
TEST(DevToolsPipeThreadStressTest, ThreadStressTheBrowsersEndFollowsItsLastMessage) {
  const auto connections = RunOwners([](Connection& c) {
    c.Open(kMessages, true);
    c.SendAll(kMessages);
    {
      std::unique_lock lock(c.shell.mutex);
      EXPECT_TRUE(
          c.shell.changed.wait_for(lock, kPatience, [&] { return c.shell.closedCalls > 0; }));
      // Told after the last message: nothing may follow the close.
      EXPECT_EQ(c.shell.messages.size(), static_cast<std::size_t>(kMessages));
    }
    EXPECT_TRUE(c.browser->received.WaitFor(kMessages));
    c.Close();
  });
  for (int i = 0; i < kPipes; ++i) {
    SCOPED_TRACE(i);
    Connection& c = *connections[i];
    ASSERT_EQ(c.shell.messages.size(), static_cast<std::size_t>(kMessages));
    ExpectInOrder(c.shell.messages, "browser");
    EXPECT_EQ(c.shell.closedCalls, 1);
    ASSERT_EQ(c.browser->received.messages.size(), static_cast<std::size_t>(kMessages));
    ExpectInOrder(c.browser->received.messages, "shell");
    EXPECT_FALSE(c.shell.afterClose);
  }
}

}  // namespace
}  // namespace velmora::webview
