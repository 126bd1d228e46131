/*
 * Sends single requests through an HttpClient to a loopback server and checks the result, status,
 * body and error text each one ends with. Completion arrives as work posted to the main queue, so
 * a test sends, runs the queue until the request reports done, and only then reads the outcome.
 * Client, server and queue come from the shared fixture and are built anew for each test, which is
 * why requests can be looked up by position and counted from zero. Later tests cover the other
 * endings: refusal, time-out, arguments rejected up front, and abort.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "net/HttpClient.h"
#include "net/HttpClientFixture.h"
#include "support/FileText.h"
#include "support/NetTestHelpers.h"
#include "support/TempDir.h"
#include "support/TestHttpServer.h"

namespace velmora::net {
namespace {

using namespace std::chrono_literals;

using testing::RefusingPort;
using testing::Reply;
using testing::TempDir;
using testing::TestHttpServer;

TEST_F(HttpClientTest, GetReturnsStatusBodyAndSendsHeadersInOrder) {
  server_.Route("/hello", Reply().Body("hi there"));
  RequestParams params;
  params.url = server_.Url("/hello");
  params.headers = {{"X-Second", "2"}, {"accept", "*/*"}, {"Authorization", "Bearer t"}};
  bool called = false;
  auto request = client_.Send(params, [&](WebRequest& r) {
    called = true;
    EXPECT_TRUE(OnMainQueue());
    EXPECT_TRUE(r.IsDone());
  });
  // The queue has not run since Send, so the request is still open here however fast the server
  // answers.
  EXPECT_FALSE(request->IsDone());
  EXPECT_EQ(client_.ActiveTransfers(), 1u);
  ASSERT_TRUE(Run([&] { return called; }));
  EXPECT_EQ(request->Result(), RequestResult::Success);
  EXPECT_EQ(request->Status(), 200);
  EXPECT_EQ(request->Body(), "hi there");
  EXPECT_EQ(request->Error(), "");
  auto received = server_.Requests().at(0);
  EXPECT_EQ(received.method, "GET");
  // HeaderIndex gives positions, so these two checks pin the caller's order, which is neither
  // alphabetical nor uniform in case.
  EXPECT_LT(received.HeaderIndex("X-Second"), received.HeaderIndex("accept"));
  EXPECT_LT(received.HeaderIndex("accept"), received.HeaderIndex("Authorization"));
  EXPECT_EQ(received.Header("Authorization"), "Bearer t");
  EXPECT_EQ(client_.ActiveTransfers(), 0u);
}

TEST_F(HttpClientTest, PostSendsTheRawBodyWithoutWaitingForContinue) {
  server_.Route("/post", Reply().Status(201).Body("made"));
  RequestParams params;
  params.method = "POST";
  params.url = server_.Url("/post");
  params.headers = {{"Content-Type", "application/json"}};
  // The body is 5009 bytes, above the 1024 from which some libcurl releases add an Expect:
  // 100-continue header to a POST by themselves. The last check of the test shows that none was
  // sent.
  params.body = std::string(5000, 'x') + "{\"a\":\"b\"}";
  auto request = client_.Send(params);
  ASSERT_TRUE(Run([&] { return request->IsDone(); }));
  EXPECT_EQ(request->Result(), RequestResult::Success);
  auto received = server_.Requests().at(0);
  EXPECT_EQ(received.method, "POST");
  EXPECT_EQ(received.body, *params.body);
  EXPECT_EQ(received.Header("Content-Type"), "application/json");
  EXPECT_FALSE(received.Header("Expect").has_value());
}

TEST_F(HttpClientTest, ErrorStatusIsAProtocolErrorThatKeepsTheBody) {
  server_.Route("/boom", Reply().Status(500).Body("broken"));
  RequestParams params;
  params.url = server_.Url("/boom");
  auto request = client_.Send(params);
  ASSERT_TRUE(Run([&] { return request->IsDone(); }));
  EXPECT_EQ(request->Result(), RequestResult::ProtocolError);
  EXPECT_EQ(request->Status(), 500);
  EXPECT_EQ(request->Body(), "broken");
  // An error status still carries a complete answer, so the status and body stay readable next to
  // the error text.
  EXPECT_EQ(request->Error(), "The requested URL returned error: 500");
}

TEST_F(HttpClientTest, RefusedConnectionIsAConnectionErrorWithCurlsText) {
  RefusingPort refusing;
  RequestParams params;
  params.url = refusing.Url("/x");
  auto request = client_.Send(params);
  ASSERT_TRUE(Run([&] { return request->IsDone(); }));
  EXPECT_EQ(request->Result(), RequestResult::ConnectionError);
  EXPECT_EQ(request->Status(), 0);
  // The first letter is left out so that the match does not depend on whether the message writes
  // it as a capital.
  EXPECT_NE(request->Error().find("onnect"), std::string::npos) << request->Error();
}

TEST_F(HttpClientTest, RedirectsAreFollowedOnlyToHttp) {
  server_.Route("/moved", Reply().Status(302).Header("Location", "/target"));
  server_.Route("/target", Reply().Body("arrived"));
  // A file target would make the client read the local disk on a server's word. The refusal counts
  // as a connection error, not as a protocol error for the 302.
  server_.Route("/to-file", Reply().Status(302).Header("Location", "file:///etc/passwd"));
  RequestParams params;
  params.url = server_.Url("/moved");
  auto followed = client_.Send(params);
  params.url = server_.Url("/to-file");
  auto refused = client_.Send(params);
  ASSERT_TRUE(Run([&] { return followed->IsDone() && refused->IsDone(); }));
  EXPECT_EQ(followed->Body(), "arrived");
  EXPECT_EQ(refused->Result(), RequestResult::ConnectionError) << refused->Body();
}

TEST_F(HttpClientTest, TimeOutEndsARequestThatNeverAnswers) {
  // The answer is held for 20 seconds against a limit of one, so the time-out is what ends the
  // request.
  server_.Route("/never", Reply().Delay(20000ms));
  RequestParams params;
  params.url = server_.Url("/never");
  params.timeoutSeconds = 1;
  auto request = client_.Send(params);
  ASSERT_TRUE(Run([&] { return request->IsDone(); }));
  EXPECT_EQ(request->Result(), RequestResult::ConnectionError);
  EXPECT_FALSE(request->Error().empty());
}

TEST_F(HttpClientTest, RejectsMalformedUrlsAndHeaderLineBreaksBeforeSending) {
  RequestParams params;
  params.url = "no-scheme/path";
  EXPECT_THROW(client_.Send(params), std::invalid_argument);
  params.url = server_.Url("/x");
  // The CR LF in the value would end the header line and make the rest a header of its own.
  params.headers = {{"Authorization", "t\r\nX-Injected: 1"}};
  EXPECT_THROW(client_.Send(params), std::invalid_argument);
  EXPECT_THROW(client_.Download("ftp://h/f", dir_.Path() / "f", {}, {}), std::invalid_argument);
  EXPECT_EQ(client_.ActiveTransfers(), 0u);
  EXPECT_EQ(server_.RequestCount(), 0u);
}

TEST_F(HttpClientTest, AbortedRequestNeverCallsBack) {
  // The answer is held until the request has been aborted, however long the
  // first settling takes; then it comes, and reaches nobody.
  auto held = std::make_shared<testing::PieceGate>();
  // The gate works in pieces of four bytes and "late" is four bytes long, so one Release lets the
  // whole answer go.
  server_.Route("/slow", Reply().Body("late").Gated(4, held));
  RequestParams params;
  params.url = server_.Url("/slow");
  bool called = false;
  auto request = client_.Send(params, [&](WebRequest&) { called = true; });
  // Once this returns, the network thread has taken up the slow request, so the abort hits a
  // transfer in progress and not a command still waiting.
  Settle(client_);
  client_.Abort(*request);
  EXPECT_EQ(request->Result(), RequestResult::Aborted);
  EXPECT_EQ(client_.ActiveTransfers(), 0u);
  held->Release();
  Settle(client_);
  EXPECT_FALSE(called);
}

}  // namespace
}  // namespace velmora::net
