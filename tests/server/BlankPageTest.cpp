#include <gtest/gtest.h>

#include <boost/beast/http/field.hpp>
#include <string>

#include "server/BlankPage.h"
#include "server/SimpleHTTPServer.h"
#include "server/SimpleHTTPServerFixture.h"
#include "server/TestHttpClient.h"

namespace velmora::server {
namespace {

namespace http = boost::beast::http;
using velmora::testing::TestHttpClient;
using velmora::testing::TestResponse;

// The blank page is the server's own answer: an empty HTML document at its
// path (whatever the query), read from no file, and only there; everything
// else, the host check and the folder's own names included, is as before.
TEST_F(SimpleHTTPServerTest, TheBlankPageIsAnEmptyDocumentOfItsOwnAndOnlyAtItsPath) {
  // A file of that name in the folder is not what is answered.
  Write(".velmora-blank", "a file of the same name");
  Write("build/index.html", "lobby");
  Start();
  const std::string path(BlankPage::kPath);
  struct Case {
    std::string target;
    const char* method;
    int status;
    std::string body;
  };
  const Case cases[] = {
      {path, "GET", 200, ""},
      {path, "HEAD", 200, ""},
      {path + "?after=1", "GET", 200, ""},
      {path + "/", "GET", 404, ""},
      {"/build" + path, "GET", 404, ""},
      {"/build/index.html", "GET", 200, "lobby"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.target);
    const TestResponse response = Request(c.target, "", c.method);
    EXPECT_EQ(response.result_int(), c.status);
    EXPECT_EQ(response.body(), c.body);
    if (c.target.starts_with(path + "?") || c.target == path) {
      EXPECT_EQ(Header(response, http::field::content_type), "text/html; charset=utf-8");
      EXPECT_EQ(Header(response, http::field::content_length), "0");
    }
  }

  // A page reached through another name for this address gets nothing.
  TestHttpClient client(server->Port);
  client.Send("GET " + path + " HTTP/1.1\r\nHost: attacker.example\r\n\r\n");
  EXPECT_EQ(client.ReadResponse().result_int(), 403);
}

}  // namespace
}  // namespace velmora::server
