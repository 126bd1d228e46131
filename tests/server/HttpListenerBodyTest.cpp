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

}  // namespace
}  // namespace velmora::server
