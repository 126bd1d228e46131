/*
 * Follows the server from start to stop: what it logs and prints, how it treats methods and
 * unreadable files, which addresses it answers on and what remains after Stop. Most tests go
 * through the fixture, whose Start builds the server over a temporary root and collects the
 * printed paths in a temporary file. The last one creates the server as a component of a scene
 * instead, to follow Instance from the loading of the scene to the end of the runtime.
 */
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <boost/beast/http/field.hpp>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/Runtime.h"
#include "engine/VirtualClock.h"
#include "server/SimpleHTTPServer.h"
#include "server/SimpleHTTPServerFixture.h"
#include "server/TestHttpClient.h"
#include "support/LocalTimeZone.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

namespace velmora::server {
namespace {

namespace fs = std::filesystem;
namespace http = boost::beast::http;
using velmora::testing::TestHttpClient;
using velmora::testing::TestResponse;

TEST_F(SimpleHTTPServerTest, ServesOnLoopbackAtOnceAndLogsWhere) {
  Write("build/index.html", "<p>lobby</p>");
  SimpleHTTPServer& started = Start();

  EXPECT_EQ(started.Host, "127.0.0.1");
  EXPECT_GE(started.Port, 1);
  EXPECT_LE(started.Port, 65535);
  // The whole log is compared, so an extra line or another order fails too. The port is not known
  // beforehand and is taken from the server.
  EXPECT_EQ(log.Lines(), (std::vector<std::string>{
                             "Server started at location :- " + root.string() + "/",
                             "Host is :- 127.0.0.1",
                             "port is :- " + std::to_string(started.Port),
                         }));
  // Host and Port are final once the constructor returns: no wait before the first page.
  const TestResponse response = Get("/build/index.html");
  EXPECT_EQ(response.result_int(), 200);
  EXPECT_EQ(response.body(), "<p>lobby</p>");
  EXPECT_EQ(Header(response, http::field::content_type), "text/html");
}

TEST_F(SimpleHTTPServerTest, PrintsEachRawPathWithoutItsQuery) {
  Write("a b.txt", "spaced");
  Start();
  // The answers are ignored, since a path is printed whether or not it names a file; of these only
  // "a b.txt" exists.
  for (const char* target : {"/", "/a%20b.txt", "/games/poker/1.2/index.html?v=3", "/x?y#z",
                             "http://127.0.0.1/absolute.html?q"})
    Get(target);
  // The lines keep the order of the requests. Escapes stay as sent, everything from the "?" on is
  // dropped, and an absolute target loses its scheme and host.
  EXPECT_EQ(PrintedPaths(),
            (std::vector<std::string>{"/", "/a%20b.txt", "/games/poker/1.2/index.html", "/x",
                                      "/absolute.html"}));
}

TEST_F(SimpleHTTPServerTest, AnswersEveryMethodAlike) {
  Write("file.txt", "inside");
  Start();
  TestHttpClient client(server->Port);
  for (const char* method : {"GET", "POST", "PUT", "DELETE", "OPTIONS", "BREW"}) {
    // All requests share one connection, so the server has to read past the five bytes of "hello";
    // left unread, they would run into the next request line.
    client.Send(std::string(method) + " /file.txt HTTP/1.1\r\nHost: " + client.HostHeader() +
                "\r\nContent-Length: 5\r\n\r\nhello");
    const TestResponse response = client.ReadResponse();
    EXPECT_EQ(response.result_int(), 200) << method;
    EXPECT_EQ(response.body(), "inside") << method;
  }
  // HEAD gets the same head, and no body: the next answer on the connection is intact.
  client.SendGet("/file.txt", "HEAD");
  // true tells the client to expect no body. The head still announces 6, the length of "inside",
  // and a reader that believed it would wait for bytes that never come.
  const TestResponse head = client.ReadResponse(true);
  EXPECT_EQ(head.result_int(), 200);
  EXPECT_EQ(Header(head, http::field::content_length), "6");
  client.SendGet("/file.txt");
  EXPECT_EQ(client.ReadResponse().body(), "inside");
}

TEST_F(SimpleHTTPServerTest, FileThatCannotBeReadIs500AndTheServerGoesOn) {
  Write("file.txt", "inside");
  // Nothing ever writes to this pipe, so a plain blocking open for reading would wait forever; the
  // 500 shows that the server does not get stuck on it.
  ASSERT_EQ(::mkfifo((root / "pipe.txt").c_str(), 0600), 0);
  const int unixSocket = BindUnixSocket("control.sock");
  ASSERT_GE(unixSocket, 0);
  Write("locked.txt", "private");
  fs::permissions(root / "locked.txt", fs::perms::none);
  Start();

  std::vector<std::string> targets{"/pipe.txt", "/control.sock"};
  // A superuser opens any file, so the unreadable file only fails for others.
  if (::geteuid() != 0) targets.push_back("/locked.txt");
  for (const std::string& target : targets) {
    const TestResponse response = Get(target);
    EXPECT_EQ(response.result_int(), 500) << target;
    EXPECT_EQ(response.body(), "") << target;
  }
  EXPECT_EQ(Get("/file.txt").body(), "inside");
  ::close(unixSocket);
}

TEST_F(SimpleHTTPServerTest, OtherAddressesOfTheMachineAreNotServed) {
  Write("file.txt", "inside");
  Start();
  ifaddrs* list = nullptr;
  ASSERT_EQ(::getifaddrs(&list), 0);
  std::vector<std::string> tried;
  for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
    // An interface may be listed without an address, so the null check has to come before the
    // family is read.
    if (entry->ifa_addr == nullptr || (entry->ifa_flags & IFF_LOOPBACK) != 0) continue;
    const int family = entry->ifa_addr->sa_family;
    if (family != AF_INET && family != AF_INET6) continue;
    // Large enough and suitably aligned for both address families, so one buffer serves either
    // branch.
    sockaddr_storage address{};
    socklen_t length = 0;
    char text[INET6_ADDRSTRLEN] = {};
    if (family == AF_INET) {
      auto* v4 = reinterpret_cast<sockaddr_in*>(&address);
      *v4 = *reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
      v4->sin_port = htons(static_cast<std::uint16_t>(server->Port));
      length = sizeof *v4;
      ::inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text);
    } else {
      auto* v6 = reinterpret_cast<sockaddr_in6*>(&address);
      *v6 = *reinterpret_cast<const sockaddr_in6*>(entry->ifa_addr);
      v6->sin6_port = htons(static_cast<std::uint16_t>(server->Port));
      length = sizeof *v6;
      ::inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text);
    }
    const int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    const int result = ::connect(fd, reinterpret_cast<sockaddr*>(&address), length);
    // Saved before close, which may change errno.
    const int error = errno;
    ::close(fd);
    EXPECT_EQ(result, -1) << "connected through " << text;
    // A refusal shows that the machine was reached and nothing listens on this address and port; a
    // timeout would not show that.
    EXPECT_EQ(error, ECONNREFUSED) << text;
    tried.emplace_back(text);
  }
  ::freeifaddrs(list);
  if (tried.empty()) GTEST_SKIP() << "this machine has no address besides loopback";
  // The loopback address is served all the while.
  EXPECT_EQ(Get("/file.txt").body(), "inside");
}

TEST_F(SimpleHTTPServerTest, StopClosesOpenConnectionsAndIsFinal) {
  Write("file.txt", "inside");
  SimpleHTTPServer& started = Start();
  const int port = started.Port;
  // Stays open after its first answer, so that Stop has a live connection to close.
  TestHttpClient idle(port);
  idle.SendGet("/file.txt");
  EXPECT_EQ(idle.ReadResponse().body(), "inside");

  started.Stop();
  EXPECT_TRUE(idle.ClosedByServer());
  EXPECT_THROW(TestHttpClient{port}, boost::system::system_error);
  started.Stop();
  // Nothing restarts a stopped server.
  started.InitServer(root.string() + "/");
  // Even with the old port, which is free again, a stopped server must not listen.
  started.Initialize(root.string() + "/", port);
  EXPECT_THROW(TestHttpClient{port}, boost::system::system_error);
}

TEST(SimpleHTTPServerComponentTest, CreatedInASceneServesTheDataDirectory) {
  namespace engine = velmora::engine;
  velmora::testing::LogCapture log;
  velmora::testing::TempDir data;
  fs::create_directories(data.Path() / "build");
  std::ofstream(data.Path() / "build" / "index.html") << "<p>lobby</p>";
  HttpServerOptions options;
  options.pathOutput = nullptr;
  {
    // Declared in an inner block so that the runtime, and the server in its scene, are gone before
    // the last check of Instance.
    engine::Runtime runtime{data.Path()};
    engine::VirtualClock clock{runtime};
    SimpleHTTPServer* created = nullptr;
    runtime.RegisterScene("MainDashBoard", [&](engine::Scene& scene) {
      created = &scene.CreateObject("Server").AddComponent<SimpleHTTPServer>(options);
    });
    runtime.LoadScene("MainDashBoard");
    clock.RunFrames(1);

    ASSERT_NE(created, nullptr);
    // Fatal on failure, because the lines below go through the pointer.
    ASSERT_EQ(SimpleHTTPServer::Instance, created);
    EXPECT_TRUE(log.Contains("Server started at location :- " + data.String() + "/"));
    const int port = SimpleHTTPServer::Instance->Port;
    EXPECT_TRUE(log.Contains("port is :- " + std::to_string(port)));
    const TestResponse response = TestHttpClient::Get(port, "/build/index.html");
    EXPECT_EQ(response.result_int(), 200);
    EXPECT_EQ(response.body(), "<p>lobby</p>");
  }
  EXPECT_EQ(SimpleHTTPServer::Instance, nullptr);
}

}  // namespace
}  // namespace velmora::server
