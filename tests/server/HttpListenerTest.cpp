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
#include "server/HttpListenerFixture.h"
#include "server/TestHttpClient.h"
#include "support/TempDir.h"

namespace velmora::server {
namespace {

using namespace std::chrono_literals;
using velmora::testing::TestHttpClient;
using velmora::testing::TestResponse;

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
    ASSERT_TRUE(WaitForOpenConnections(0)) << c.target;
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
