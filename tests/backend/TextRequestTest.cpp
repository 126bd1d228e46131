#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "backend/TextRequest.h"
#include "support/LogCapture.h"
#include "support/NetTestHelpers.h"
#include "support/TempDir.h"
#include "support/TestHttpServer.h"

namespace velmora::backend {
namespace {

using testing::RefusingPort;
using testing::Reply;
using testing::TestHttpServer;

class TextRequestTest : public ::testing::Test {
 protected:
  testing::LogCapture log;
  testing::TempDir data;
};

TEST_F(TextRequestTest, LogsTheUrlAndReturnsTheBodyAsUtf8) {
  TestHttpServer server;
  const std::vector<std::pair<std::string, std::string>> bodies = {
      {"plain", "{\"ok\":true}"},
      {"utf-8 with mark",
       "\xEF\xBB\xBF"
       "caf\xC3\xA9"},
      {"utf-16 little-endian", std::string("\xFF\xFE"
                                           "c\0a\0f\0\xE9\0",
                                           10)},
      {"utf-16 big-endian", std::string("\xFE\xFF\0c\0a\0f\0\xE9\xD8\x3D\xDE\x00", 14)},
      {"empty", ""},
  };
  const std::vector<std::string> expected = {"{\"ok\":true}", "caf\xC3\xA9", "caf\xC3\xA9",
                                             "caf\xC3\xA9\xF0\x9F\x98\x80", ""};
  for (size_t i = 0; i < bodies.size(); ++i) {
    SCOPED_TRACE(bodies[i].first);
    const std::string target = "/api/" + std::to_string(i);
    server.Route(target, Reply().Body(bodies[i].second));
    log.Sink().Clear();
    EXPECT_EQ(TextRequest::Get(server.Url(target)), expected[i]);
    EXPECT_EQ(log.Lines(), (std::vector<std::string>{server.Url(target)}));
  }
}

TEST_F(TextRequestTest, PassesEveryFailureToTheCaller) {
  TestHttpServer server;
  RefusingPort refusing;
  server.Route("/500", Reply().Status(500).Body("down"));
  for (const std::string& url :
       {server.Url("/500"), server.Url("/missing"), refusing.Url("/x"), std::string("nonsense")}) {
    log.Sink().Clear();
    EXPECT_THROW(TextRequest::Get(url), std::runtime_error) << url;
    EXPECT_EQ(log.Lines(), (std::vector<std::string>{url}));  // logged before the attempt
  }
}

}  // namespace
}  // namespace velmora::backend
