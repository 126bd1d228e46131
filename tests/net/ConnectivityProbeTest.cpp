/*
 * Probes routes of a local server, and addresses that cannot answer, and checks which of them
 * count as being connected.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "net/ConnectivityProbe.h"
#include "support/NetTestHelpers.h"
#include "support/TestHttpServer.h"

namespace velmora::net {
namespace {

using testing::RefusingPort;
using testing::Reply;
using testing::TestHttpServer;

TEST(ConnectivityProbeTest, IsTrueOnlyForAStatusFrom200To298) {
  TestHttpServer server;
  RefusingPort refusing;
  server.Route("/ok", Reply().Body("pong"));
  server.Route("/empty", Reply().Body(""));
  server.Route("/204", Reply().Status(204));
  server.Route("/298", Reply().Status(298).Body("odd"));
  server.Route("/299", Reply().Status(299).Body("odd"));
  // The redirect is followed, so the 200 of its target decides and not the 302.
  server.Route("/moved", Reply().Status(302).Header("Location", server.Url("/ok")));
  server.Route("/big", Reply().Body(std::string(1 << 20, 'b')));
  server.Route("/500", Reply().Status(500).Body("down"));
  // Only the first chunk is read: a body broken off later is not noticed.
  server.Route("/cut", Reply().Body("abc").Announce(100));
  // Promises 100 bytes and breaks off before the first, so no chunk ever arrives; "/cut" differs
  // in delivering three bytes first.
  server.Route("/cut-before-body", Reply().Body("").Announce(100));
  // The upper bound shows in 298 against 299. Unusable addresses, the empty one included, have to
  // give false and not throw.
  const std::vector<std::pair<std::string, bool>> cases = {
      {server.Url("/ok"), true},
      {server.Url("/empty"), true},
      {server.Url("/204"), true},
      {server.Url("/298"), true},
      {server.Url("/moved"), true},
      {server.Url("/big"), true},
      {server.Url("/299"), false},
      {server.Url("/missing"), false},
      {server.Url("/500"), false},
      {server.Url("/cut"), true},
      {server.Url("/cut-before-body"), false},
      {refusing.Url("/ok"), false},
      {"not a url", false},
      {"ftp://127.0.0.1/", false},
      {"", false},
  };
  for (const auto& [url, expected] : cases) {
    EXPECT_EQ(ConnectivityProbe::IsConnected(url), expected) << url;
  }
}

}  // namespace
}  // namespace velmora::net
