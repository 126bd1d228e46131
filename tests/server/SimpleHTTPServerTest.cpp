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

std::string Header(const TestResponse& response, http::field field) {
  const auto it = response.find(field);
  return it == response.end() ? std::string() : std::string(it->value());
}

bool HasHeader(const TestResponse& response, http::field field) {
  return response.find(field) != response.end();
}

// A content of `size` bytes that differs at every offset of a block.
std::string Pattern(std::size_t size) {
  std::string text(size, '\0');
  for (std::size_t i = 0; i < size; ++i) text[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
  return text;
}

class SimpleHTTPServerTest : public ::testing::Test {
 protected:
  SimpleHTTPServerTest() : root(base.Path() / "data"), paths(std::tmpfile()) {
    fs::create_directories(root);
  }
  ~SimpleHTTPServerTest() override {
    server.reset();
    if (paths != nullptr) std::fclose(paths);
  }

  void Write(const fs::path& relative, std::string_view content) {
    const fs::path path = root / relative;
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
  }

  SimpleHTTPServer& Start(HttpServerOptions options = {}) {
    options.pathOutput = paths;
    server = std::make_unique<SimpleHTTPServer>(root.string() + "/", options);
    return *server;
  }

  TestResponse Get(std::string_view target) { return TestHttpClient::Get(server->Port, target); }

  // One request on a fresh connection with extra header lines ("Name: value\r\n" each).
  TestResponse Request(std::string_view target, std::string_view headers,
                       std::string_view method = "GET") {
    TestHttpClient client(server->Port);
    client.Send(std::string(method) + " " + std::string(target) + " HTTP/1.1\r\nHost: " +
                client.HostHeader() + "\r\n" + std::string(headers) + "\r\n");
    return client.ReadResponse(method == "HEAD");
  }

  // The lines the server printed for its requests; stops it so that they are flushed.
  std::vector<std::string> PrintedPaths() {
    server->Stop();
    std::vector<std::string> lines;
    std::rewind(paths);
    std::string line;
    for (int c = std::fgetc(paths); c != EOF; c = std::fgetc(paths)) {
      if (c == '\n') {
        lines.push_back(line);
        line.clear();
      } else {
        line += static_cast<char>(c);
      }
    }
    if (!line.empty()) lines.push_back(line);
    return lines;
  }

  velmora::testing::LogCapture log;
  velmora::testing::TempDir base;
  fs::path root;
  std::FILE* paths;
  std::unique_ptr<SimpleHTTPServer> server;
};

TEST_F(SimpleHTTPServerTest, ServesOnLoopbackAtOnceAndLogsWhere) {
  Write("build/index.html", "<p>lobby</p>");
  SimpleHTTPServer& started = Start();

  EXPECT_EQ(started.Host, "127.0.0.1");
  EXPECT_GE(started.Port, 1);
  EXPECT_LE(started.Port, 65535);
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

TEST_F(SimpleHTTPServerTest, RootTriesTheIndexFilesInOrderAndOnlyForTheRoot) {
  const std::vector<std::string> order{
      "register.html",          "dashboard.html",   "account.html",           "balance.html",
      "holdem-table.html",      "learnToPlay.html", "multi-table.html",       "privacyPolicy.html",
      "rewardTransaction.html", "site-n-go.html",   "termsAndCondition.html", "verify_email.html",
      "walletTransaction.html"};
  for (const std::string& name : order) Write(name, "page " + name);
  Write("index.html", "not an index name");
  Write("sub/register.html", "nested");
  Start();

  // Each file found is served; removing it uncovers the next one in order.
  for (const std::string& name : order) {
    const TestResponse response = Get("/");
    EXPECT_EQ(response.result_int(), 200) << name;
    EXPECT_EQ(response.body(), "page " + name);
    EXPECT_EQ(Header(response, http::field::content_type), "text/html");
    fs::remove(root / name);
  }
  EXPECT_EQ(Get("/").result_int(), 404);
  EXPECT_EQ(Get("/?page=1").result_int(), 404);
  // The 13 names are tried only for "/"; other folders have index.html alone.
  EXPECT_EQ(Get("/sub/").result_int(), 404);
  EXPECT_EQ(Get("/sub").result_int(), 301);

  // A directory carrying an index name is no file.
  fs::create_directories(root / "register.html");
  Write("dashboard.html", "page dashboard.html");
  EXPECT_EQ(Get("/").body(), "page dashboard.html");
}

TEST_F(SimpleHTTPServerTest, ContentTypeFollowsTheExtensionWhateverItsCase) {
  struct Case {
    const char* name;
    const char* contentType;
  };
  constexpr Case kCases[] = {
      {"logo.PNG", "image/png"},
      {"photo.JpEg", "image/jpeg"},
      {"page.HTML", "text/html"},
      {"app.js", "application/x-javascript"},
      {"vendor.min.JS", "application/x-javascript"},
      {"style.css", "text/css"},
      {"main.mjs", "text/javascript"},
      {"data.JSON", "application/json"},
      {"icon.svg", "image/svg+xml"},
      {"font.woff2", "font/woff2"},
      {"game.wasm", "application/wasm"},
      {"notes.txt", "text/plain; charset=utf-8"},
      {"README", "application/octet-stream"},
      {"v1.2/notes", "application/octet-stream"},
      {"bundle.tar.gz", "application/octet-stream"},
  };
  for (const Case& c : kCases) Write(c.name, std::string("content of ") + c.name);
  Start();
  for (const Case& c : kCases) {
    const TestResponse response = Get(std::string("/") + c.name);
    EXPECT_EQ(response.result_int(), 200) << c.name;
    EXPECT_EQ(Header(response, http::field::content_type), c.contentType) << c.name;
    EXPECT_EQ(response.body(), std::string("content of ") + c.name);
  }
}

TEST_F(SimpleHTTPServerTest, PathsAreDecodedOnceAndNeverLeaveTheRoot) {
  Write("file.txt", "inside");
  Write("a b.txt", "spaced");
  Write("sub/page.html", "nested");
  Write("LOGGED_IN_DATA.json", R"({"AuthToken":"secret-token"})");
  std::ofstream(base.Path() / "secret.txt") << "outside";
  fs::create_directory_symlink(base.Path(), root / "up");
  fs::create_symlink(base.Path() / "secret.txt", root / "link-out");
  fs::create_symlink(root / "file.txt", root / "link-in");
  fs::create_symlink("LOGGED_IN_DATA.json", root / "session-link");
  fs::create_symlink(root / "LOGGED_IN_DATA.json", root / "session-absolute");
  fs::create_hard_link(root / "LOGGED_IN_DATA.json", root / "sub" / "session-copy.json");
  fs::create_directory_symlink("sub", root / "sub-link");
  fs::create_symlink("../../data/file.txt", root / "sub" / "out-and-back");
  fs::create_symlink("../../secret.txt", root / "sub" / "link-out");
  Start();

  struct Case {
    std::string target;
    unsigned status;
    const char* body;
  };
  const std::string origin = "http://127.0.0.1:" + std::to_string(server->Port);
  const Case kCases[] = {
      {"/file.txt", 200, "inside"},
      {"/file.txt?x=1&next=../secret.txt", 200, "inside"},
      {"/sub/page.html?", 200, "nested"},
      {"/sub/../file.txt", 200, "inside"},
      {"/link-in", 200, "inside"},
      {"/sub-link/page.html", 200, "nested"},
      // Out of the root and back in again, by ".." or by links.
      {"/../data/file.txt", 200, "inside"},
      {"/sub/../../data/sub/page.html", 200, "nested"},
      {"/sub/out-and-back", 200, "inside"},
      {origin + "/file.txt", 200, "inside"},
      {"/a%20b.txt", 200, "spaced"},
      {"/sub%2Fpage.html", 200, "nested"},
      {"/%66ile.txt", 200, "inside"},
      {"/missing.txt", 404, ""},
      {"/sub/", 404, ""},
      {"/sub", 301, ""},
      {"/file.txt/", 404, ""},
      {"file.txt", 404, ""},
      // Above the root, plainly, encoded, or through links.
      {"/../secret.txt", 404, ""},
      {"/sub/../../secret.txt", 404, ""},
      {"/%2e%2e/secret.txt", 404, ""},
      {"/%2E%2E%2Fsecret.txt", 404, ""},
      {"/sub/%2e%2e/%2e%2e/secret.txt", 404, ""},
      {"/%2e%2e%5csecret.txt", 404, ""},
      {"/..%2fsecret.txt", 404, ""},
      {"/link-out", 404, ""},
      {"/sub/link-out", 404, ""},
      {"/sub-link/link-out", 404, ""},
      {"/up/secret.txt", 404, ""},
      {"/up/data/file.txt", 200, "inside"},
      // The player's session is never content.
      {"/LOGGED_IN_DATA.json", 404, ""},
      {"/./LOGGED_IN_DATA.json", 404, ""},
      {"//LOGGED_IN_DATA.json", 404, ""},
      {"/sub/../LOGGED_IN_DATA.json", 404, ""},
      {"/LOGGED_IN_DATA%2Ejson", 404, ""},
      {"/%4cOGGED_IN_DATA.json", 404, ""},
      {"/session-link", 404, ""},
      {"/up/data/LOGGED_IN_DATA.json", 404, ""},
      {"/../data/LOGGED_IN_DATA.json", 404, ""},
      {"/session-absolute", 404, ""},
      // Another name for the same file is still the session.
      {"/sub/session-copy.json", 404, ""},
      {"/../data/sub/session-copy.json", 404, ""},
  };
  for (const Case& c : kCases) {
    const TestResponse response = Get(c.target);
    EXPECT_EQ(response.result_int(), c.status) << c.target;
    EXPECT_EQ(response.body(), c.body) << c.target;
    if (c.status == 404) {
      EXPECT_EQ(Header(response, http::field::content_length), "0") << c.target;
    }
  }
}

TEST_F(SimpleHTTPServerTest, ChangesOnDiskDuringARequestNeverServeWhatIsRefused) {
  // A folder swapped back and forth with a link to one outside the root.
  Write("swap/page.txt", "inside");
  fs::create_directories(base.Path() / "outside");
  std::ofstream(base.Path() / "outside" / "page.txt") << "outside";
  fs::create_directory_symlink(base.Path() / "outside", root / "swap-link");
  // The session rewritten as the store does it, by renaming a new file over it.
  Write("LOGGED_IN_DATA.json", "session 0");
  fs::create_symlink("LOGGED_IN_DATA.json", root / "session-link");
  Start();

  struct Case {
    const char* target;
    std::function<void(int)> change;
  };
  const Case kCases[] = {
      {"/swap/page.txt",
       [&](int) {
         ::renameat2(AT_FDCWD, (root / "swap").c_str(), AT_FDCWD, (root / "swap-link").c_str(),
                     RENAME_EXCHANGE);
       }},
      {"/session-link",
       [&](int round) {
         std::ofstream(root / ".session.tmp") << "session " << round;
         fs::rename(root / ".session.tmp", root / "LOGGED_IN_DATA.json");
       }},
  };
  for (const Case& c : kCases) {
    std::atomic<bool> done{false};
    std::thread changer([&] {
      for (int round = 1; !done; ++round) c.change(round);
    });
    TestHttpClient client(server->Port);
    std::vector<std::string> refused;
    for (int i = 0; i < 2000; ++i) {
      client.SendGet(c.target);
      const TestResponse response = client.ReadResponse();
      if (response.result_int() == 200 && response.body() != "inside")
        refused.push_back(response.body());
    }
    done = true;
    changer.join();
    EXPECT_EQ(refused, std::vector<std::string>{}) << c.target;
  }
}

TEST_F(SimpleHTTPServerTest, PrintsEachRawPathWithoutItsQuery) {
  Write("a b.txt", "spaced");
  Start();
  for (const char* target : {"/", "/a%20b.txt", "/games/poker/1.2/index.html?v=3", "/x?y#z",
                             "http://127.0.0.1/absolute.html?q"})
    Get(target);
  EXPECT_EQ(PrintedPaths(),
            (std::vector<std::string>{"/", "/a%20b.txt", "/games/poker/1.2/index.html", "/x",
                                      "/absolute.html"}));
}

using velmora::testing::LocalTimeZone;

std::time_t ParseHttpDate(const std::string& text) {
  std::tm parsed{};
  const char* end = ::strptime(text.c_str(), "%a, %d %b %Y %H:%M:%S GMT", &parsed);
  if (end == nullptr || *end != '\0') return -1;
  return ::timegm(&parsed);
}

TEST_F(SimpleHTTPServerTest, SendsExactLengthWholeBodyAndUtcDatesInAnyZone) {
  const LocalTimeZone zone("XST-05:30");
  // Around the one 16384-byte block, and far beyond it.
  const std::size_t kSizes[] = {0, 1, 16383, 16384, 16385, (1u << 20) + 7};
  for (std::size_t size : kSizes) Write("f" + std::to_string(size) + ".bin", Pattern(size));
  const fs::path stamped = root / "f16385.bin";
  const timespec times[2] = {{1704207845, 0}, {1704207845, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, stamped.c_str(), times, 0), 0);
  Start();

  for (std::size_t size : kSizes) {
    const std::time_t before = std::time(nullptr);
    const TestResponse response = Get("/f" + std::to_string(size) + ".bin");
    const std::time_t after = std::time(nullptr);
    ASSERT_EQ(response.result_int(), 200) << size;
    EXPECT_EQ(Header(response, http::field::content_length), std::to_string(size));
    EXPECT_FALSE(HasHeader(response, http::field::transfer_encoding));
    EXPECT_TRUE(response.body() == Pattern(size)) << "body of " << size << " bytes differs";
    const std::string date = Header(response, http::field::date);
    const std::time_t sent = ParseHttpDate(date);
    EXPECT_GE(sent, before) << date;
    EXPECT_LE(sent, after) << date;
    EXPECT_NE(ParseHttpDate(Header(response, http::field::last_modified)), -1);
  }
  EXPECT_EQ(Header(Get("/f16385.bin"), http::field::last_modified),
            "Tue, 02 Jan 2024 15:04:05 GMT");
}

TEST_F(SimpleHTTPServerTest, AnswersEveryMethodAlike) {
  Write("file.txt", "inside");
  Start();
  TestHttpClient client(server->Port);
  for (const char* method : {"GET", "POST", "PUT", "DELETE", "OPTIONS", "BREW"}) {
    client.Send(std::string(method) + " /file.txt HTTP/1.1\r\nHost: " + client.HostHeader() +
                "\r\nContent-Length: 5\r\n\r\nhello");
    const TestResponse response = client.ReadResponse();
    EXPECT_EQ(response.result_int(), 200) << method;
    EXPECT_EQ(response.body(), "inside") << method;
  }
  // HEAD gets the same head, and no body: the next answer on the connection is intact.
  client.SendGet("/file.txt", "HEAD");
  const TestResponse head = client.ReadResponse(true);
  EXPECT_EQ(head.result_int(), 200);
  EXPECT_EQ(Header(head, http::field::content_length), "6");
  client.SendGet("/file.txt");
  EXPECT_EQ(client.ReadResponse().body(), "inside");
}

TEST_F(SimpleHTTPServerTest, FileThatCannotBeReadIs500AndTheServerGoesOn) {
  Write("file.txt", "inside");
  ASSERT_EQ(::mkfifo((root / "pipe.txt").c_str(), 0600), 0);
  const int unixSocket = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(unixSocket, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socketPath = (root / "control.sock").string();
  ASSERT_LT(socketPath.size(), sizeof address.sun_path);
  socketPath.copy(address.sun_path, socketPath.size());
  ASSERT_EQ(::bind(unixSocket, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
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
    if (entry->ifa_addr == nullptr || (entry->ifa_flags & IFF_LOOPBACK) != 0) continue;
    const int family = entry->ifa_addr->sa_family;
    if (family != AF_INET && family != AF_INET6) continue;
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
    const int error = errno;
    ::close(fd);
    EXPECT_EQ(result, -1) << "connected through " << text;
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
  TestHttpClient idle(port);
  idle.SendGet("/file.txt");
  EXPECT_EQ(idle.ReadResponse().body(), "inside");

  started.Stop();
  EXPECT_TRUE(idle.ClosedByServer());
  EXPECT_THROW(TestHttpClient{port}, boost::system::system_error);
  started.Stop();
  // Nothing restarts a stopped server.
  started.InitServer(root.string() + "/");
  started.Initialize(root.string() + "/", port);
  EXPECT_THROW(TestHttpClient{port}, boost::system::system_error);
}

TEST_F(SimpleHTTPServerTest, OneByteRangeIsAnsweredWithExactlyThoseBytes) {
  // Beyond one 16384-byte block, so that the part is sent from the file.
  constexpr std::size_t kSize = 100'000;
  const std::string content = Pattern(kSize);
  Write("media/clip.mp4", content);
  const fs::path clip = root / "media" / "clip.mp4";
  const timespec times[2] = {{1704207845, 0}, {1704207845, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, clip.c_str(), times, 0), 0);
  constexpr char kModified[] = "Tue, 02 Jan 2024 15:04:05 GMT";
  Start();

  struct Case {
    std::string headers;
    unsigned status;
    std::string contentRange;  // empty: none
    std::size_t first;
    std::size_t length;
  };
  const std::string size = std::to_string(kSize);
  const Case kCases[] = {
      {"", 200, "", 0, kSize},
      {"Range: bytes=0-0\r\n", 206, "bytes 0-0/" + size, 0, 1},
      {"Range: bytes=0-16383\r\n", 206, "bytes 0-16383/" + size, 0, 16384},
      {"Range: bytes=16000-70000\r\n", 206, "bytes 16000-70000/" + size, 16000, 54001},
      {"Range: bytes=99000-\r\n", 206, "bytes 99000-99999/" + size, 99000, 1000},
      {"Range: bytes=-10\r\n", 206, "bytes 99990-99999/" + size, 99990, 10},
      {"Range: bytes=50000-999999\r\n", 206, "bytes 50000-99999/" + size, 50000, 50000},
      {"Range: bytes=-200000\r\n", 206, "bytes 0-99999/" + size, 0, kSize},
      // The same version as the client holds: the part; another: the whole file.
      {"Range: bytes=10-19\r\nIf-Range: " + std::string(kModified) + "\r\n", 206,
       "bytes 10-19/" + size, 10, 10},
      {"Range: bytes=10-19\r\nIf-Range: Wed, 03 Jan 2024 15:04:05 GMT\r\n", 200, "", 0, kSize},
      {"Range: bytes=10-19\r\nIf-Range: \"etag\"\r\n", 200, "", 0, kSize},
      // Several ranges, or a header that does not parse: the whole file.
      {"Range: bytes=0-9,20-29\r\n", 200, "", 0, kSize},
      {"Range: bytes=9-0\r\n", 200, "", 0, kSize},
      {"Range: pages=1-2\r\n", 200, "", 0, kSize},
      // Nothing of the file.
      {"Range: bytes=100000-\r\n", 416, "bytes */" + size, 0, 0},
      {"Range: bytes=-0\r\n", 416, "bytes */" + size, 0, 0},
  };
  for (const Case& c : kCases) {
    const TestResponse response = Request("/media/clip.mp4", c.headers);
    ASSERT_EQ(response.result_int(), c.status) << c.headers;
    EXPECT_EQ(Header(response, http::field::content_range), c.contentRange) << c.headers;
    EXPECT_EQ(Header(response, http::field::content_length), std::to_string(c.length));
    EXPECT_TRUE(response.body() == content.substr(c.first, c.length))
        << c.headers << " sent other bytes";
    if (c.status != 416) {
      EXPECT_EQ(Header(response, http::field::accept_ranges), "bytes") << c.headers;
      EXPECT_EQ(Header(response, http::field::content_type), "video/mp4") << c.headers;
      EXPECT_EQ(Header(response, http::field::last_modified), kModified) << c.headers;
    }
  }

  // A part of a HEAD request has its head alone; the connection goes on.
  TestHttpClient client(server->Port);
  client.Send("HEAD /media/clip.mp4 HTTP/1.1\r\nHost: " + client.HostHeader() +
              "\r\nRange: bytes=5-9\r\n\r\n");
  const TestResponse head = client.ReadResponse(true);
  EXPECT_EQ(head.result_int(), 206);
  EXPECT_EQ(Header(head, http::field::content_range), "bytes 5-9/" + size);
  client.Send("GET /media/clip.mp4 HTTP/1.1\r\nHost: " + client.HostHeader() +
              "\r\nRange: bytes=5-9\r\n\r\n");
  EXPECT_EQ(client.ReadResponse().body(), content.substr(5, 5));
}

TEST_F(SimpleHTTPServerTest, RevalidationAnswers304UntilTheFileChanges) {
  Write("build/app.js", "let a = 1;");
  const fs::path script = root / "build" / "app.js";
  const timespec times[2] = {{1704207845, 0}, {1704207845, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, script.c_str(), times, 0), 0);
  Start();

  struct Case {
    std::string headers;
    std::string method;
    unsigned status;
  };
  const Case kCases[] = {
      {"If-Modified-Since: Tue, 02 Jan 2024 15:04:05 GMT\r\n", "GET", 304},
      {"If-Modified-Since: Tue, 02 Jan 2024 15:04:06 GMT\r\n", "GET", 304},
      {"If-Modified-Since: Tue, 02 Jan 2024 15:04:04 GMT\r\n", "GET", 200},
      // The older forms HTTP still allows.
      {"If-Modified-Since: Tuesday, 02-Jan-24 15:04:05 GMT\r\n", "GET", 304},
      {"If-Modified-Since: Tue Jan  2 15:04:05 2024\r\n", "GET", 304},
      {"If-Modified-Since: Tue, 02 Jan 2024 15:04:05 GMT\r\n", "HEAD", 304},
      // Not a date, or a method that is not a read: the file.
      {"If-Modified-Since: yesterday\r\n", "GET", 200},
      {"If-Modified-Since: Tue, 02 Jan 2024 15:04:05 CET\r\n", "GET", 200},
      {"If-Modified-Since: Tue, 02 Jan 2024 15:04:05 GMT\r\n", "POST", 200},
      // Revalidation comes before a range.
      {"If-Modified-Since: Tue, 02 Jan 2024 15:04:05 GMT\r\nRange: bytes=0-2\r\n", "GET", 304},
  };
  for (const Case& c : kCases) {
    const TestResponse response = Request("/build/app.js", c.headers, c.method);
    EXPECT_EQ(response.result_int(), c.status) << c.method << " " << c.headers;
    EXPECT_EQ(Header(response, http::field::last_modified), "Tue, 02 Jan 2024 15:04:05 GMT");
    if (c.status == 304) {
      EXPECT_EQ(response.body(), "") << c.headers;
      EXPECT_FALSE(HasHeader(response, http::field::content_length)) << c.headers;
    } else if (c.method == "GET") {
      EXPECT_EQ(response.body(), "let a = 1;") << c.headers;
    }
  }
  // A 304 leaves the connection ready for the next request.
  TestHttpClient client(server->Port);
  client.Send("GET /build/app.js HTTP/1.1\r\nHost: " + client.HostHeader() +
              "\r\nIf-Modified-Since: Tue, 02 Jan 2024 15:04:05 GMT\r\n\r\n");
  EXPECT_EQ(client.ReadResponse().result_int(), 304);
  // Changed on disk: the new content, with its new date.
  std::ofstream(script) << "let a = 2;";
  client.Send("GET /build/app.js HTTP/1.1\r\nHost: " + client.HostHeader() +
              "\r\nIf-Modified-Since: Tue, 02 Jan 2024 15:04:05 GMT\r\n\r\n");
  const TestResponse changed = client.ReadResponse();
  EXPECT_EQ(changed.result_int(), 200);
  EXPECT_EQ(changed.body(), "let a = 2;");
}

TEST_F(SimpleHTTPServerTest, FoldersServeTheirIndexAndRedirectToTheSlashedForm) {
  Write("build/nested/index.html", "nested page");
  Write("build/nested/deeper/index.html", "deeper page");
  Write("build/a dir/index.html", "spaced page");
  Write("build/no-index/readme.txt", "no index here");
  Write("register.html", "root page");
  fs::create_directory_symlink("nested", root / "build" / "nested-link");
  Start();

  struct Case {
    std::string target;
    unsigned status;
    std::string location;  // for 301
    std::string body;
  };
  const Case kCases[] = {
      {"/build/nested/", 200, "", "nested page"},
      {"/build/nested/deeper/", 200, "", "deeper page"},
      {"/build/nested-link/", 200, "", "nested page"},
      {"/build/a%20dir/", 200, "", "spaced page"},
      {"/build/nested/?v=2", 200, "", "nested page"},
      {"/build/nested", 301, "/build/nested/", ""},
      {"/build/nested?v=2&x", 301, "/build/nested/?v=2&x", ""},
      {"/build/a%20dir", 301, "/build/a%20dir/", ""},
      {"/build", 301, "/build/", ""},
      {"/build/nested-link", 301, "/build/nested-link/", ""},
      // Never a location that reads as another host.
      {"//build", 301, "/build/", ""},
      {"///build/nested", 301, "/build/nested/", ""},
      {"/build/no-index/", 404, "", ""},
      {"/build/no-index", 301, "/build/no-index/", ""},
      {"/build/nested/index.html/", 404, "", ""},
      // The root keeps its own index names.
      {"/", 200, "", "root page"},
  };
  for (const Case& c : kCases) {
    const TestResponse response = Get(c.target);
    EXPECT_EQ(response.result_int(), c.status) << c.target;
    EXPECT_EQ(Header(response, http::field::location), c.location) << c.target;
    EXPECT_EQ(response.body(), c.body) << c.target;
  }
  const TestResponse page = Get("/build/nested/");
  EXPECT_EQ(Header(page, http::field::content_type), "text/html");
}

TEST_F(SimpleHTTPServerTest, HostOtherThanTheServersOwnIs403) {
  Write("file.txt", "inside");
  Start();
  const std::string port = std::to_string(server->Port);
  struct Case {
    std::string hostLine;  // the whole header line, or nothing
    unsigned status;
  };
  const Case kCases[] = {
      {"Host: 127.0.0.1:" + port + "\r\n", 200},
      {"Host: localhost:" + port + "\r\n", 200},
      {"Host: LocalHost:" + port + "\r\n", 200},
      // A page reached through a rebinding domain names that domain.
      {"Host: attacker.example:" + port + "\r\n", 403},
      {"Host: attacker.example\r\n", 403},
      {"Host: 127.0.0.1.nip.io:" + port + "\r\n", 403},
      {"Host: localhost.attacker.example:" + port + "\r\n", 403},
      {"Host: 127.0.0.1:" + std::to_string(server->Port + 1) + "\r\n", 403},
      {"Host: 127.0.0.1\r\n", 403},
      {"Host: 127.0.0.2:" + port + "\r\n", 403},
      {"Host: [::1]:" + port + "\r\n", 403},
      {"Host: \r\n", 403},
      {"", 403},
  };
  for (const Case& c : kCases) {
    TestHttpClient client(server->Port);
    client.Send("GET /file.txt HTTP/1.1\r\n" + c.hostLine + "\r\n");
    const TestResponse response = client.ReadResponse();
    EXPECT_EQ(response.result_int(), c.status) << c.hostLine;
    EXPECT_EQ(response.body(), c.status == 200 ? "inside" : "") << c.hostLine;
  }
  // An absolute target names the host as well.
  for (const auto& [target, status] : std::vector<std::pair<std::string, unsigned>>{
           {"http://127.0.0.1:" + port + "/file.txt", 200},
           {"http://attacker.example:" + port + "/file.txt", 403},
       }) {
    EXPECT_EQ(Get(target).result_int(), status) << target;
  }
}

TEST_F(SimpleHTTPServerTest, TemporaryFilesOfAtomicWritesAreNeverServed) {
  Write(".LOGGED_IN_DATA.json.tmp-4f2a91", R"({"AuthToken":"secret-token"})");
  Write(".GameAndVersion.json.tmp-1", "[]");
  Write("build/.index.html.tmp-Zq", "half written");
  Write("build/index.html", "whole");
  Write("notes.tmp-1", "served: not a temporary name");
  Write(".hidden", "served: no temporary mark");
  fs::create_symlink(".LOGGED_IN_DATA.json.tmp-4f2a91", root / "innocent.json");
  fs::create_directories(root / "sub");
  fs::create_symlink("../.LOGGED_IN_DATA.json.tmp-4f2a91", root / "sub" / "up.json");
  Start();
  struct Case {
    const char* target;
    unsigned status;
  };
  constexpr Case kCases[] = {
      {"/.LOGGED_IN_DATA.json.tmp-4f2a91", 404},
      {"/%2ELOGGED_IN_DATA.json.tmp-4f2a91", 404},
      {"/sub/../.LOGGED_IN_DATA.json.tmp-4f2a91", 404},
      {"/.GameAndVersion.json.tmp-1", 404},
      {"/build/.index.html.tmp-Zq", 404},
      {"/innocent.json", 404},
      {"/sub/up.json", 404},
      {"/build/index.html", 200},
      {"/notes.tmp-1", 200},
      {"/.hidden", 200},
  };
  for (const Case& c : kCases) {
    const TestResponse response = Get(c.target);
    EXPECT_EQ(response.result_int(), c.status) << c.target;
    if (c.status == 404) {
      EXPECT_EQ(response.body(), "") << c.target;
    }
  }
}

TEST_F(SimpleHTTPServerTest, RefusedNamesAreNeverServedUnderAnyName) {
  // A browser profile and a key file in the served directory; the profile's
  // own folder appears only after serving has begun.
  Write("keys/device.key", "private key");
  Write("build/index.html", "lobby");
  fs::create_symlink("../keys/device.key", root / "build" / "key-link");
  fs::create_hard_link(root / "keys" / "device.key", root / "build" / "key-copy");
  HttpServerOptions options;
  options.refusedNames = {"profile", "keys/device.key"};
  Start(options);
  Write("profile/Default/Cookies", "cookies");
  Write("profile/Default/index.html", "profile page");
  Write("profile/Local State", "state");
  fs::create_directory_symlink("../profile/Default", root / "build" / "profile-link");
  fs::create_directory_symlink(root / "profile", root / "absolute-profile");

  struct Case {
    const char* target;
    unsigned status;
  };
  constexpr Case kCases[] = {
      {"/profile/Default/Cookies", 404},
      {"/profile/Local%20State", 404},
      {"/%70rofile/Default/Cookies", 404},
      {"/build/../profile/Default/Cookies", 404},
      {"/../data/profile/Default/Cookies", 404},
      {"/build/profile-link/Cookies", 404},
      {"/absolute-profile/Default/Cookies", 404},
      {"/profile/Default/", 404},
      {"/profile/Default", 404},
      {"/profile", 404},
      {"/profile/", 404},
      {"/keys/device.key", 404},
      {"/build/key-link", 404},
      {"/build/key-copy", 404},
      {"/build/index.html", 200},
  };
  for (const Case& c : kCases) {
    const TestResponse response = Get(c.target);
    EXPECT_EQ(response.result_int(), c.status) << c.target;
    if (c.status == 404) {
      EXPECT_EQ(response.body(), "") << c.target;
    }
  }
  // The session stays refused beside them.
  Write("LOGGED_IN_DATA.json", "session");
  EXPECT_EQ(Get("/LOGGED_IN_DATA.json").result_int(), 404);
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
    engine::Runtime runtime{data.Path()};
    engine::VirtualClock clock{runtime};
    SimpleHTTPServer* created = nullptr;
    runtime.RegisterScene("MainDashBoard", [&](engine::Scene& scene) {
      created = &scene.CreateObject("Server").AddComponent<SimpleHTTPServer>(options);
    });
    runtime.LoadScene("MainDashBoard");
    clock.RunFrames(1);

    ASSERT_NE(created, nullptr);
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
