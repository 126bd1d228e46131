#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>

#include "backend/WebRequestPump.h"
#include "engine/Runtime.h"
#include "engine/VirtualClock.h"
#include "support/FrameLoop.h"
#include "support/NetTestHelpers.h"
#include "support/TestHttpServer.h"

namespace velmora::backend {
namespace {

namespace engine = velmora::engine;
namespace net = velmora::net;
using velmora::testing::Reply;
using velmora::testing::RunFramesUntil;
using velmora::testing::TestHttpServer;
using velmora::testing::ThreadsNamed;

net::RequestParams Get(const std::string& url) {
  net::RequestParams params;
  params.url = url;
  return params;
}

TEST(WebRequestPumpTest, NeedsARuntime) {
  ASSERT_FALSE(engine::Runtime::HasCurrent());
  EXPECT_THROW(WebRequestPump::Client(), std::logic_error);
  EXPECT_FALSE(WebRequestPump::IsBound());
}

TEST(WebRequestPumpTest, FramesOfItsRuntimeDeliverTheCallbacks) {
  TestHttpServer server;
  server.Route("/a", Reply().Body("a"));
  engine::Runtime runtime;
  engine::VirtualClock clock(runtime);
  net::HttpClient& client = WebRequestPump::Client();
  // Repeated calls under one runtime must return the same object, so callers need not hold on to
  // the reference.
  EXPECT_EQ(&WebRequestPump::Client(), &client);
  EXPECT_TRUE(WebRequestPump::IsBound());

  std::optional<unsigned long long> doneInFrame;
  client.Send(Get(server.Url("/a")), [&](net::WebRequest& request) {
    EXPECT_EQ(request.Body(), "a");
    doneInFrame = runtime.FrameCount();
  });
  ASSERT_TRUE(RunFramesUntil(clock, [&] { return doneInFrame.has_value(); }));
}

TEST(WebRequestPumpTest, ANewRuntimeGetsAFreshClientAndTheOldTransfersNeverCallBack) {
  TestHttpServer server;
  server.Route("/slow", Reply().Body("late").Delay(std::chrono::milliseconds(300)));
  server.Route("/fast", Reply().Body("fast"));
  int oldCalls = 0;
  std::shared_ptr<net::WebRequest> old;
  // Taken before the client is first asked for and compared as a difference, so threads already
  // running do not disturb the check.
  const size_t threadsBefore = ThreadsNamed(net::HttpClient::kThreadName);
  {
    engine::Runtime first;
    engine::VirtualClock clock(first);
    old = WebRequestPump::Client().Send(Get(server.Url("/slow")),
                                        [&](net::WebRequest&) { ++oldCalls; });
    EXPECT_EQ(ThreadsNamed(net::HttpClient::kThreadName), threadsBefore + 1);
    // Leaving the scope only after the server has the request makes the runtime end with a
    // transfer in flight, not one still unsent.
    ASSERT_TRUE(RunFramesUntil(clock, [&] { return server.RequestCount() == 1; }));
  }
  EXPECT_EQ(old->Result(), net::RequestResult::Aborted);
  EXPECT_EQ(ThreadsNamed(net::HttpClient::kThreadName), threadsBefore)
      << "the network thread outlived its runtime";

  engine::Runtime second;
  engine::VirtualClock clock(second);
  EXPECT_FALSE(WebRequestPump::IsBound());
  EXPECT_EQ(WebRequestPump::Client().ActiveTransfers(), 0u);
  bool fastDone = false;
  WebRequestPump::Client().Send(Get(server.Url("/fast")),
                                [&](net::WebRequest&) { fastDone = true; });
  ASSERT_TRUE(RunFramesUntil(clock, [&] { return fastDone; }));
  // Extra frames give a leftover callback from the first runtime a chance to show up in the count.
  clock.RunFrames(3);
  EXPECT_EQ(oldCalls, 0);
}

TEST(WebRequestPumpTest, UnbindEndsTheTransfersWithoutCallbacks) {
  TestHttpServer server;
  server.Route("/slow", Reply().Body("late").Delay(std::chrono::milliseconds(200)));
  engine::Runtime runtime;
  engine::VirtualClock clock(runtime);
  int calls = 0;
  auto request =
      WebRequestPump::Client().Send(Get(server.Url("/slow")), [&](net::WebRequest&) { ++calls; });
  ASSERT_TRUE(RunFramesUntil(clock, [&] { return server.RequestCount() == 1; }));

  WebRequestPump::Unbind();
  EXPECT_FALSE(WebRequestPump::IsBound());
  EXPECT_EQ(request->Result(), net::RequestResult::Aborted);
  // Frames go on past the moment the answer arrives; it reaches nobody.
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
  // The limit is read from the steady clock, not from frames: 500 ms of ticking outlasts the 200
  // ms the reply is held back.
  RunFramesUntil(clock, [&] { return std::chrono::steady_clock::now() > until; });
  EXPECT_EQ(calls, 0);
  WebRequestPump::Unbind();  // unbound already: nothing happens
}

}  // namespace
}  // namespace velmora::backend
