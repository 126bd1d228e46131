/*
 * Fetches from a local test server and checks that a blocking request reports through its
 * response, both what arrived and what went wrong.
 */
#include <gtest/gtest.h>

#include "net/BlockingHttp.h"
#include "support/NetTestHelpers.h"
#include "support/TestHttpServer.h"

namespace velmora::net {
namespace {

using testing::RefusingPort;
using testing::Reply;
using testing::TestHttpServer;

TEST(BlockingHttpTest, ReadsStatusAndBodyUpToTheLimit) {
  TestHttpServer server;
  server.Route("/long", Reply().Body(std::string(100000, 'z')));
  server.Route("/short", Reply().Body("short"));
  server.Route("/teapot", Reply().Status(418).Body("no"));

  // Stopping at 80 of 100000 bytes is what the caller asked for, so the outcome is still Ok.
  auto limited = BlockingHttp::Get(server.Url("/long"), 80);
  EXPECT_TRUE(limited.outcome.Ok()) << limited.outcome;
  EXPECT_EQ(limited.status, 200);
  EXPECT_EQ(limited.body, std::string(80, 'z'));

  auto whole = BlockingHttp::Get(server.Url("/short"));
  EXPECT_TRUE(whole.outcome.Ok());
  EXPECT_EQ(whole.body, "short");

  // An error status counts as an answer: the outcome is Ok and the caller has to look at the
  // status.
  auto status = BlockingHttp::Get(server.Url("/teapot"));
  EXPECT_TRUE(status.outcome.Ok());
  EXPECT_EQ(status.status, 418);
}

TEST(BlockingHttpTest, FailuresAreInTheResponse) {
  RefusingPort refusing;
  // Nothing answered, so the status stays 0; the party tells a network failure from a malformed
  // address.
  auto refused = BlockingHttp::Get(refusing.Url("/"));
  EXPECT_FALSE(refused.outcome.Ok());
  EXPECT_EQ(refused.status, 0);
  EXPECT_FALSE(refused.outcome.Message().empty());
  EXPECT_EQ(refused.outcome.Party(), "network");

  auto malformed = BlockingHttp::Get("::nonsense::");
  EXPECT_FALSE(malformed.outcome.Ok());
  EXPECT_FALSE(malformed.outcome.Message().empty());
  EXPECT_EQ(malformed.outcome.Party(), "url");
}

}  // namespace
}  // namespace velmora::net
