#include <fcntl.h>
#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <boost/asio/ip/address_v4.hpp>
#include <boost/beast/http/field.hpp>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "server/HttpListener.h"
#include "server/TestHttpClient.h"
#include "support/TempDir.h"

namespace velmora::server {
namespace {

namespace fs = std::filesystem;
namespace ip = boost::asio::ip;
using namespace std::chrono_literals;
using velmora::testing::TestHttpClient;
using velmora::testing::TestResponse;

// Larger than every socket buffer between server and a client that does not read.
constexpr std::size_t kBigSize = 24u << 20;
// Small enough that a client that stops reading holds the server at once.
constexpr int kSmallReceiveBuffer = 4096;
// The largest body the listener sends from memory along with the head.
constexpr std::size_t kBlockSize = HttpListener::kBodyBufferSize;
// Enough of those in a row to fill every socket buffer too.
constexpr std::size_t kBlocksBeyondBuffers = kBigSize / kBlockSize;

// A content that differs at every offset, so that a byte lost or sent twice shows.
std::string Pattern(std::size_t size) {
  std::string text(size, '\0');
  for (std::size_t i = 0; i < size; ++i) text[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
  return text;
}

// `count` requests for `target` sent at once, without waiting for any answer.
std::string Pipelined(std::string_view target, std::size_t count) {
  std::string requests;
  for (std::size_t i = 0; i < count; ++i)
    requests.append("GET ").append(target).append(" HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
  return requests;
}

// A listener on its own thread answering "/big", "/block", "/small" and
// "/throw" from files in a temporary folder; stopped and joined when the test ends.
class HttpListenerTest : public ::testing::Test {
 protected:
  HttpListenerTest() {
    std::ofstream(folder.Path() / "small.txt") << "small";
    std::ofstream(folder.Path() / "block.bin", std::ios::binary) << Pattern(kBlockSize);
    std::ofstream big(folder.Path() / "big.bin", std::ios::binary);
    const std::string block(1 << 20, 'b');
    for (std::size_t i = 0; i < kBigSize / block.size(); ++i) big << block;
  }
  ~HttpListenerTest() override {
    if (listener) listener->Stop();
    if (thread.joinable()) thread.join();
  }

  void Start(HttpServerOptions options) {
    options.pathOutput = nullptr;
    listener =
        std::make_unique<HttpListener>(options, [this](HttpContext& context) { Handle(context); });
    port = listener->Bind({ip::address_v4::loopback(), 0}).port();
    thread = std::thread([this] { listener->Run(); });
  }

  void Handle(HttpContext& context) {
    const std::string target(context.target);
    {
      std::lock_guard lock(mutex);
      handled.push_back(target);
    }
    if (target == "/throw") throw std::runtime_error("handler failed");
    const fs::path path = folder.Path() / (target == "/big"     ? "big.bin"
                                           : target == "/block" ? "block.bin"
                                                                : "small.txt");
    context.file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    context.contentType = "application/octet-stream";
    context.contentLength = fs::file_size(path);
  }

  std::vector<std::string> Handled() {
    std::lock_guard lock(mutex);
    return handled;
  }

  // Waits (within the clients' own time-out) until the handler has seen `count` requests.
  bool WaitForHandled(std::size_t count) {
    const auto deadline = std::chrono::steady_clock::now() + TestHttpClient::kTimeout;
    while (Handled().size() < count) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(1ms);
    }
    return true;
  }

  static HttpServerOptions LongTimeouts() {
    HttpServerOptions options;
    options.headerTimeout = 60s;
    options.idleTimeout = 60s;
    options.sendStallTimeout = 60s;
    return options;
  }

  velmora::testing::TempDir folder;
  std::unique_ptr<HttpListener> listener;
  std::thread thread;
  int port = 0;
  std::mutex mutex;
  std::vector<std::string> handled;
};

TEST_F(HttpListenerTest, TwoRequestsAtOnceAreAnsweredOneAfterTheOther) {
  Start(LongTimeouts());
  TestHttpClient first(port, kSmallReceiveBuffer);
  first.SendGet("/big");
  ASSERT_TRUE(WaitForHandled(1));
  TestHttpClient second(port);
  second.SendGet("/small");

  // The first response cannot complete while its client does not read, and
  // the second request is not taken up until it has.
  std::this_thread::sleep_for(200ms);
  EXPECT_TRUE(second.OpenAndSilent());
  EXPECT_EQ(Handled(), std::vector<std::string>{"/big"});

  const TestResponse big = first.ReadResponse();
  EXPECT_EQ(big.result_int(), 200);
  EXPECT_EQ(big.body().size(), kBigSize);
  const TestResponse small = second.ReadResponse();
  EXPECT_EQ(small.body(), "small");
  EXPECT_EQ(Handled(), (std::vector<std::string>{"/big", "/small"}));
}

TEST_F(HttpListenerTest, IdleAndUnfinishedConnectionsNeverDelayAnother) {
  Start(LongTimeouts());
  TestHttpClient keptAlive(port);
  keptAlive.SendGet("/small");
  EXPECT_EQ(keptAlive.ReadResponse().body(), "small");
  TestHttpClient silent(port);
  TestHttpClient unfinished(port);
  unfinished.Send("GET /small HTTP/1.1\r\nHost: 127.0.0.1\r\n");

  // Served long before any of the three could time out.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(TestHttpClient::Get(port, "/small").body(), "small");
  EXPECT_TRUE(keptAlive.OpenAndSilent());
  EXPECT_TRUE(silent.OpenAndSilent());
  EXPECT_TRUE(unfinished.OpenAndSilent());
  // The unfinished request is still answered once it is complete.
  unfinished.Send("\r\n");
  EXPECT_EQ(unfinished.ReadResponse().body(), "small");
}

TEST_F(HttpListenerTest, SlowRequestIsCutOffAtItsDeadlineWhileOthersAreServed) {
  HttpServerOptions options = LongTimeouts();
  options.headerTimeout = 300ms;
  options.idleTimeout = 300ms;
  Start(options);
  TestHttpClient slow(port);
  slow.Send("GET /small HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ");
  // One byte every 20 ms: every read makes progress, the request never completes.
  std::atomic<bool> done{false};
  std::thread trickle([&] {
    for (int i = 0; i < 1000 && !done; ++i) {
      if (::send(slow.NativeHandle(), "a", 1, MSG_NOSIGNAL) != 1) break;
      std::this_thread::sleep_for(20ms);
    }
  });
  EXPECT_EQ(TestHttpClient::Get(port, "/small").body(), "small");
  EXPECT_TRUE(slow.ClosedByServer());
  done = true;
  trickle.join();
  EXPECT_EQ(TestHttpClient::Get(port, "/small").body(), "small");
  EXPECT_EQ(Handled(), (std::vector<std::string>{"/small", "/small"}));
}

TEST_F(HttpListenerTest, IdleConnectionsAreClosedAfterTheIdleTime) {
  HttpServerOptions options = LongTimeouts();
  options.idleTimeout = 200ms;
  Start(options);
  TestHttpClient keptAlive(port);
  keptAlive.SendGet("/small");
  EXPECT_EQ(keptAlive.ReadResponse().body(), "small");
  TestHttpClient silent(port);
  EXPECT_TRUE(keptAlive.ClosedByServer());
  EXPECT_TRUE(silent.ClosedByServer());
}

TEST_F(HttpListenerTest, ClientThatStopsReadingIsCutOffAndTheNextServed) {
  HttpServerOptions options = LongTimeouts();
  options.sendStallTimeout = 300ms;
  Start(options);
  // One body far larger than the socket takes, or many that each fit in memory.
  struct Case {
    const char* target;
    std::size_t count;
  };
  constexpr Case kCases[] = {{"/big", 1}, {"/block", kBlocksBeyondBuffers}};
  for (const Case& c : kCases) {
    TestHttpClient stalled(port, kSmallReceiveBuffer);
    // Counted before sending: the server may take the request up at once.
    const std::size_t handledBefore = Handled().size();
    stalled.Send(Pipelined(c.target, c.count));
    ASSERT_TRUE(WaitForHandled(handledBefore + 1)) << c.target;
    EXPECT_EQ(TestHttpClient::Get(port, "/small").body(), "small") << c.target;
    // Bodies from memory let another request in between; past the stall
    // time-out the server has given up on this client all the same.
    std::this_thread::sleep_for(2 * options.sendStallTimeout);
    // What did arrive ends before the last whole body.
    EXPECT_THROW(
        {
          for (std::size_t i = 0; i < c.count; ++i) stalled.ReadResponse();
        },
        boost::system::system_error)
        << c.target;
  }
}

TEST_F(HttpListenerTest, ResponsesFromMemoryTheSocketCannotTakeAtOnceArriveWhole) {
  Start(LongTimeouts());
  TestHttpClient client(port, kSmallReceiveBuffer);
  client.Send(Pipelined("/block", kBlocksBeyondBuffers));
  // Let the server fill the socket and wait for the client.
  std::this_thread::sleep_for(100ms);
  const std::string content = Pattern(kBlockSize);
  std::size_t whole = 0;
  for (std::size_t i = 0; i < kBlocksBeyondBuffers; ++i) {
    const TestResponse response = client.ReadResponse();
    if (response.result_int() == 200 && response.body() == content) ++whole;
  }
  EXPECT_EQ(whole, kBlocksBeyondBuffers);
  // Another client is served once those are done.
  EXPECT_EQ(TestHttpClient::Get(port, "/small").body(), "small");
}

TEST_F(HttpListenerTest, ClientLeavingMidBodyEndsOnlyItsOwnResponse) {
  Start(LongTimeouts());
  enum class Leave { Close, Reset, HalfCloseFirst };
  for (const Leave leave : {Leave::Close, Leave::Reset, Leave::HalfCloseFirst}) {
    auto leaving = std::make_unique<TestHttpClient>(port, kSmallReceiveBuffer);
    leaving->SendGet("/big");
    char some[1024];
    ASSERT_GT(::recv(leaving->NativeHandle(), some, sizeof some, 0), 0);
    if (leave == Leave::Reset) {
      const linger abort{1, 0};
      ::setsockopt(leaving->NativeHandle(), SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    }
    if (leave == Leave::HalfCloseFirst) {
      // The server sees the end of the request stream first, then a reset for
      // what it sends next: the kind of broken pipe that raises a signal.
      ::shutdown(leaving->NativeHandle(), SHUT_WR);
      std::this_thread::sleep_for(50ms);
      ASSERT_GT(::recv(leaving->NativeHandle(), some, sizeof some, 0), 0);
    }
    leaving.reset();
    // The server, and the process it runs in, go on serving.
    EXPECT_EQ(TestHttpClient::Get(port, "/small").body(), "small")
        << "leaving by " << static_cast<int>(leave);
  }
}

TEST_F(HttpListenerTest, HeaderOverTheLimitClosesTheConnection) {
  HttpServerOptions options = LongTimeouts();
  ASSERT_EQ(options.headerLimit, 8u * 1024);
  Start(options);
  struct Case {
    std::size_t fieldSize;
    bool served;
  };
  constexpr Case kCases[] = {{7 * 1024, true}, {8 * 1024, false}, {64 * 1024, false}};
  for (const Case& c : kCases) {
    TestHttpClient client(port);
    const std::string request =
        "GET /small HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Big: " + std::string(c.fieldSize, 'x') +
        "\r\n\r\n";
    if (c.served) {
      client.Send(request);
      EXPECT_EQ(client.ReadResponse().body(), "small") << c.fieldSize;
    } else if (client.TrySend(request)) {
      EXPECT_TRUE(client.ClosedByServer()) << c.fieldSize;
    }  // else the server cut the connection while the header was still arriving
  }
  EXPECT_EQ(Handled(), std::vector<std::string>{"/small"});
}

TEST_F(HttpListenerTest, FailingHandlerGives500AndTheConnectionGoesOn) {
  Start(LongTimeouts());
  TestHttpClient client(port);
  client.SendGet("/throw");
  const TestResponse failed = client.ReadResponse();
  EXPECT_EQ(failed.result_int(), 500);
  EXPECT_EQ(failed.body(), "");
  client.SendGet("/small");
  EXPECT_EQ(client.ReadResponse().body(), "small");
}

TEST_F(HttpListenerTest, PipelinedRequestsAreAnsweredInOrder) {
  Start(LongTimeouts());
  TestHttpClient client(port);
  client.Send(
      "GET /small HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"
      "GET /big HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"
      "GET /small?last HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(client.ReadResponse().body(), "small");
  EXPECT_EQ(client.ReadResponse().body().size(), kBigSize);
  EXPECT_EQ(client.ReadResponse().body(), "small");
  EXPECT_TRUE(client.ClosedByServer());
  EXPECT_EQ(Handled(), (std::vector<std::string>{"/small", "/big", "/small?last"}));
}

TEST_F(HttpListenerTest, ManyKeepAliveClientsAtOnceAllGetWholeAnswers) {
  Start(LongTimeouts());
  constexpr int kClients = 8;
  constexpr int kRequests = 25;
  std::atomic<int> whole{0};
  std::vector<std::thread> clients;
  for (int c = 0; c < kClients; ++c) {
    clients.emplace_back([&, c] {
      TestHttpClient client(port);
      for (int r = 0; r < kRequests; ++r) {
        const bool big = (c + r) % 10 == 0;
        client.SendGet(big ? "/big" : "/small");
        const TestResponse response = client.ReadResponse();
        if (response.result_int() == 200 && response.body().size() == (big ? kBigSize : 5)) ++whole;
      }
    });
  }
  for (std::thread& client : clients) client.join();
  EXPECT_EQ(whole, kClients * kRequests);
  EXPECT_EQ(Handled().size(), static_cast<std::size_t>(kClients * kRequests));
}

#if defined(__SANITIZE_ADDRESS__)
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

// Heap memory this process holds, in bytes (the sanitizer's allocator counts
// its own, without the freed blocks it keeps in quarantine).
std::size_t HeapInUse() {
#if defined(__SANITIZE_ADDRESS__)
  return __sanitizer_get_current_allocated_bytes();
#else
  const struct mallinfo2 info = ::mallinfo2();
  return info.uordblks + info.hblkhd;
#endif
}

// Bytes waiting in the receive queues of the established connections whose
// local port is `port`, as the kernel lists them; -1 if it cannot be read.
long ReceiveQueued(int port) {
  std::ifstream table("/proc/net/tcp");
  if (!table) return -1;
  std::string line;
  std::getline(table, line);
  long queued = 0;
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues;
    fields >> slot >> local >> remote >> state >> queues;
    const std::size_t colon = local.find(':');
    if (state != "01" || colon == std::string::npos) continue;
    if (std::stoi(local.substr(colon + 1), nullptr, 16) != port) continue;
    queued += std::stol(queues.substr(queues.find(':') + 1), nullptr, 16);
  }
  return queued;
}

TEST_F(HttpListenerTest, RequestBodiesAreDroppedAsTheyArriveNeverHeld) {
  Start(LongTimeouts());
  // Bodies one byte short of complete: the server has read them but cannot
  // answer yet, which is when holding them would cost the most.
  constexpr std::size_t kClients = 48;
  constexpr std::size_t kBodySize = 1000 * 1024;
  const std::string body(kBodySize - 1, 'x');
  std::vector<std::unique_ptr<TestHttpClient>> clients;
  const std::string header =
      "POST /small HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " + std::to_string(kBodySize) +
      "\r\n\r\n";
  clients.reserve(kClients);
  const std::size_t before = HeapInUse();
  for (std::size_t i = 0; i < kClients; ++i) {
    clients.push_back(std::make_unique<TestHttpClient>(port));
    // Sent from the one copy, so that the test itself allocates nothing per client.
    clients.back()->Send(header);
    clients.back()->Send(body);
  }
  // Everything sent has been taken from the kernel by the server.
  const auto deadline = std::chrono::steady_clock::now() + TestHttpClient::kTimeout;
  long queued = ReceiveQueued(port);
  while (queued != 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(5ms);
    queued = ReceiveQueued(port);
  }
  ASSERT_EQ(queued, 0) << "the server did not read what was sent";
  const std::size_t grown = HeapInUse() - std::min(before, HeapInUse());
  // Held, the bodies would take kClients * kBodySize (47 MiB).
  EXPECT_LT(grown, 12u << 20) << "grown by " << grown << " bytes";
  for (auto& client : clients) {
    client->Send("x");
    const TestResponse response = client->ReadResponse();
    EXPECT_EQ(response.result_int(), 200);
    EXPECT_EQ(response.body(), "small");
  }
  // A chunked body far beyond the connection's buffer, then the next request.
  TestHttpClient chunked(port);
  std::string request =
      "POST /small HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n\r\n";
  const std::string chunk(64 * 1024, 'y');
  for (int i = 0; i < 15; ++i) request += "10000\r\n" + chunk + "\r\n";
  request += "0\r\n\r\nGET /block HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  chunked.Send(request);
  EXPECT_EQ(chunked.ReadResponse().body(), "small");
  EXPECT_EQ(chunked.ReadResponse().body(), Pattern(kBlockSize));
}

TEST_F(HttpListenerTest, BodyOverTheLimitIsAnsweredThenTheConnectionCloses) {
  HttpServerOptions options = LongTimeouts();
  options.bodyLimit = 256 * 1024;
  Start(options);
  const std::string chunk(64 * 1024, 'z');
  std::string chunked;
  for (int i = 0; i < 8; ++i) chunked += "10000\r\n" + chunk + "\r\n";
  chunked += "0\r\n\r\n";
  struct Case {
    const char* name;
    std::string request;
  };
  const Case kCases[] = {
      {"declared length",
       "POST /small HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " + std::to_string(512 * 1024) +
           "\r\n\r\n" + std::string(512 * 1024, 'z')},
      {"chunks",
       "POST /small HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n\r\n" + chunked},
  };
  for (const Case& c : kCases) {
    TestHttpClient client(port);
    const int fd = client.NativeHandle();
    // The client goes on sending its body while the answer comes.
    std::thread sender([&] {
      std::size_t sent = 0;
      while (sent < c.request.size()) {
        const ssize_t n =
            ::send(fd, c.request.data() + sent, c.request.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<std::size_t>(n);
      }
    });
    TestResponse response;
    try {
      response = client.ReadResponse();
    } catch (const boost::system::system_error& error) {
      ADD_FAILURE() << c.name << ": no answer: " << error.what();
    }
    EXPECT_EQ(response.result_int(), 200) << c.name;
    EXPECT_EQ(response.body(), "small") << c.name;
    EXPECT_FALSE(response.keep_alive()) << c.name;
    EXPECT_TRUE(client.ClosedByServer()) << c.name;
    sender.join();
  }
  EXPECT_EQ(Handled(), (std::vector<std::string>{"/small", "/small"}));
  // Others are served all the while.
  EXPECT_EQ(TestHttpClient::Get(port, "/small").body(), "small");
}

TEST_F(HttpListenerTest, StopEndsRunAndClosesEveryConnection) {
  Start(LongTimeouts());
  TestHttpClient idle(port);
  TestHttpClient queuedBehind(port);
  TestHttpClient stalled(port, kSmallReceiveBuffer);
  stalled.SendGet("/big");
  ASSERT_TRUE(WaitForHandled(1));
  queuedBehind.SendGet("/small");
  listener->Stop();
  thread.join();
  EXPECT_TRUE(idle.ClosedByServer());
  EXPECT_THROW(queuedBehind.ReadResponse(), boost::system::system_error);
  EXPECT_THROW(TestHttpClient{port}, boost::system::system_error);
}

}  // namespace
}  // namespace velmora::server
