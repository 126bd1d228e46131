/*
 * Covers two refusals that must not depend on details: a request with two Host lines gets 400, and
 * a name listed in refusedNames gets 404 whatever kind of entry it is. Each test ends with a plain
 * request for a permitted file, which shows that the server still serves after refusing.
 */
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "server/SimpleHTTPServer.h"
#include "server/SimpleHTTPServerFixture.h"
#include "server/TestHttpClient.h"

namespace velmora::server {
namespace {

namespace fs = std::filesystem;
using velmora::testing::TestHttpClient;
using velmora::testing::TestResponse;

TEST_F(SimpleHTTPServerTest, ASecondHostHeaderIs400WhateverEitherSays) {
  Write("file.txt", "inside");
  Start();
  const std::string own = "127.0.0.1:" + std::to_string(server->Port);
  // Even two identical lines with the right host fail, so the number of lines decides and not
  // their values. The last entry separates the two and spells one in lower case, since header
  // names ignore case.
  const std::vector<std::string> kHostLines = {
      "Host: " + own + "\r\nHost: " + own + "\r\n",
      "Host: " + own + "\r\nHost: attacker.example\r\n",
      "Host: attacker.example\r\nHost: " + own + "\r\n",
      "Host: " + own + "\r\nHost: \r\n",
      "Host: " + own + "\r\nAccept: */*\r\nhost: localhost:" + std::to_string(server->Port) +
          "\r\n",
  };
  for (const std::string& hostLines : kHostLines) {
    TestHttpClient client(server->Port);
    client.Send("GET /file.txt HTTP/1.1\r\n" + hostLines + "\r\n");
    const TestResponse response = client.ReadResponse();
    EXPECT_EQ(response.result_int(), 400) << hostLines;
    EXPECT_EQ(response.body(), "") << hostLines;
  }
  EXPECT_EQ(Get("/file.txt").body(), "inside");
}

TEST_F(SimpleHTTPServerTest, EveryRefusedNameIs404WhateverKindOfEntryItIs) {
  Write("build/index.html", "lobby");
  Write("server.port", "4321");
  Write("locked.txt", "private");
  fs::permissions(root / "locked.txt", fs::perms::none);
  Write("profile/Default/Cookies", "cookies");
  ASSERT_EQ(::mkfifo((root / "pipe").c_str(), 0600), 0);
  const int unixSocket = BindUnixSocket("control.sock");
  // Without the socket the test has to end here, because a missing control.sock would answer 404
  // too and prove nothing.
  ASSERT_GE(unixSocket, 0);
  fs::create_symlink("../control.sock", root / "build" / "socket-link");
  HttpServerOptions options;
  // An unlisted pipe or socket gets 500. Being listed must win over that, or the status would tell
  // that the entry exists.
  options.refusedNames = {"control.sock", "pipe", "locked.txt", "server.port", "profile"};
  Start(options);

  // The socket and the unreadable file cannot be opened for reading at all;
  // they answer exactly as the others and as a name that does not exist.
  for (const char* target :
       {"/control.sock", "/build/socket-link", "/%63ontrol.sock", "/pipe", "/locked.txt",
        "/server.port", "/profile/Default/Cookies", "/profile/", "/missing.txt"}) {
    const TestResponse response = Get(target);
    EXPECT_EQ(response.result_int(), 404) << target;
    EXPECT_EQ(response.body(), "") << target;
  }
  EXPECT_EQ(Get("/build/index.html").body(), "lobby");
  ::close(unixSocket);
}

}  // namespace
}  // namespace velmora::server
