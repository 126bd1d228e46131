/*
 * Checks what callers may do from inside a callback, and what they are spared afterwards:
 * throwing, aborting, destroying the client, and servers that stall. Callbacks run while a test
 * pumps the queue, so a test starts transfers, runs the queue until a condition holds and then
 * settles it, to let any stray event show itself. Logs and flags are locals captured by reference.
 * They are declared before the transfers that use them, as is each transfer id a callback needs.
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
using velmora::testing::ReadFileText;

using testing::IsOpenHere;
using testing::PatternBytes;
using testing::Reply;
using testing::TempDir;
using testing::TestHttpServer;
using testing::ThreadsNamed;
using testing::UnansweringPort;

// The reproduction: the first of two downloads throws from its progress
// callback; both still complete and nothing stays active.
TEST_F(HttpClientTest, ACallbackThatThrowsIsLoggedAndEveryTransferStillCompletesOnce) {
  // Each case makes one kind of callback of the first download throw, while a second download and
  // a request run beside it to show that they are not disturbed.
  struct Case {
    const char* name;
    bool throwsFromProgress;
    bool throwsAnInt;  // not a std::exception
  };
  const Case cases[] = {
      {"progress throws std::exception", true, false},
      {"progress throws an int", true, true},
      {"completion throws std::exception", false, false},
      {"completion throws an int", false, true},
  };
  // Six pieces a few milliseconds apart give the first download several progress reports, so
  // throwing from one can be followed by more.
  server_.Route("/first", Reply().Body(std::string(6000, 'f')).Drip(1000, 5ms));
  server_.Route("/second", Reply().Body(std::string(3000, 's')).Drip(1000, 5ms));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    errors_.clear();
    // An int is not caught by a handler for std::exception, so it needs the client's handling of
    // unknown types.
    const auto thrower = [&c] {
      if (c.throwsAnInt) throw 42;
      throw std::runtime_error("callback trouble");
    };
    DownloadLog first;
    DownloadLog second;
    client_.Download(
        server_.Url("/first"), dir_.Path() / "first.bin",
        [&](const DownloadProgress& p) {
          // Recorded before the throw, or the log would miss the very reports the test is about.
          // The completion below does the same.
          first.progress.push_back(p);
          if (c.throwsFromProgress) thrower();
        },
        [&](const DownloadResult& r) {
          first.result = r;
          ++first.doneCalls;
          if (!c.throwsFromProgress) thrower();
        });
    StartDownload(server_.Url("/second"), dir_.Path() / "second.bin", second);
    bool requestDone = false;
    RequestParams params;
    params.url = server_.Url("/sentinel");
    // This callback throws in all four cases, after setting the flag that ends the wait below.
    client_.Send(params, [&](WebRequest& r) {
      requestDone = r.Result() == RequestResult::Success;
      thrower();
    });
    ASSERT_TRUE(Run([&] { return first.doneCalls > 0 && second.doneCalls > 0 && requestDone; }));
    // Without settling first, a completion delivered twice could still be on its way when the
    // counts are read.
    Settle(client_);
    EXPECT_EQ(first.doneCalls, 1);
    EXPECT_EQ(second.doneCalls, 1);
    EXPECT_TRUE(first.result->outcome.Ok()) << first.result->outcome;
    EXPECT_TRUE(second.result->outcome.Ok()) << second.result->outcome;
    EXPECT_TRUE(first.progress.back().final) << "reports went on after a throw";
    EXPECT_EQ(client_.ActiveTransfers(), 0u);
    ASSERT_FALSE(errors_.empty());
    const std::string expected = c.throwsAnInt ? "exception of unknown type" : "callback trouble";
    // Every logged error has to carry the thrown text, so an unrelated error fails the test as
    // well.
    for (const auto& error : errors_) {
      EXPECT_NE(error.find(expected), std::string::npos) << error;
    }
    EXPECT_EQ(ReadFileText(dir_.Path() / "second.bin"), std::string(3000, 's'));
  }
}

TEST_F(HttpClientTest, AbortFromAProgressCallbackStopsEveryLaterCallback) {
  server_.Route("/drip", Reply().Body(std::string(4000, 'd')).Drip(500, 20ms));
  int reports = 0;
  bool done = false;
  // Declared apart from the call because the progress callback captures it; by the time a report
  // is delivered from the queue, the assignment has been made.
  HttpClient::TransferId id = 0;
  id = client_.Download(
      server_.Url("/drip"), dir_.Path() / "drip.bin",
      [&](const DownloadProgress&) {
        ++reports;
        client_.Abort(id);
      },
      [&](const DownloadResult&) { done = true; });
  // Eight pieces 20 ms apart: the abort comes at the first report, leaving several that would
  // follow if it did not hold.
  ASSERT_TRUE(Run([&] { return reports > 0; }));
  EXPECT_EQ(client_.ActiveTransfers(), 0u);
  Settle(client_);
  EXPECT_EQ(reports, 1);
  EXPECT_FALSE(done);
}

TEST_F(HttpClientTest, DestroyingTheClientMarksUnfinishedRequestsAbortedAndJoinsItsThread) {
  server_.Route("/wait", Reply().Delay(2000ms));
  // The fixture's own client may already have its thread, so the test compares with this count and
  // not with zero.
  const size_t threadsBefore = ThreadsNamed(HttpClient::kThreadName);
  std::shared_ptr<WebRequest> request;
  bool called = false;
  {
    HttpClient local(queue_.Poster());
    EXPECT_EQ(ThreadsNamed(HttpClient::kThreadName), threadsBefore + 1);
    RequestParams params;
    params.url = server_.Url("/wait");
    request = local.Send(params, [&](WebRequest&) { called = true; });
    // Waits until the server has the request, so the client is destroyed with an answer still
    // outstanding. The two second delay keeps it so.
    ASSERT_TRUE(Run([&] { return server_.RequestCount() == 1; }));
  }
  EXPECT_EQ(ThreadsNamed(HttpClient::kThreadName), threadsBefore);
  // The shared pointer keeps the request readable after its client has gone.
  EXPECT_EQ(request->Result(), RequestResult::Aborted);
  queue_.RunPending();  // whatever the client posted reaches nobody
  EXPECT_FALSE(called);
}

TEST_F(HttpClientTest, EndingADownloadMidTransferClosesTheFileAndSilencesIt) {
  // 64 pieces 20 ms apart take over a second, so each ending falls in the middle of the transfer.
  server_.Route("/long", Reply().Body(PatternBytes(4 << 20)).Drip(64 * 1024, 20ms));
  enum class Ending { AbortBetweenDeliveries, AbortFromItsProgressReport, DestroyTheClient };
  for (const Ending ending : {Ending::AbortBetweenDeliveries, Ending::AbortFromItsProgressReport,
                              Ending::DestroyTheClient}) {
    SCOPED_TRACE(static_cast<int>(ending));
    const auto file = dir_.Path() / ("ended-" + std::to_string(static_cast<int>(ending)));
    auto local = std::make_unique<HttpClient>(queue_.Poster());
    HttpClient::TransferId id = 0;
    DownloadLog log;
    bool ended = false;
    bool calledAfterEnd = false;
    // The flag is set only after the call returns, so anything delivered later counts as a call
    // after the end.
    const auto end = [&] {
      if (ending == Ending::DestroyTheClient) {
        local.reset();
      } else {
        local->Abort(id);
      }
      ended = true;
    };
    id = local->Download(
        server_.Url("/long"), file,
        [&](const DownloadProgress& p) {
          if (ended) calledAfterEnd = true;
          log.progress.push_back(p);
          if (ending == Ending::AbortFromItsProgressReport && !ended) end();
        },
        [&](const DownloadResult& r) {
          if (ended) calledAfterEnd = true;
          log.result = r;
          ++log.doneCalls;
        });
    // For the abort from a progress report, the ending has already happened inside this run; the
    // other two are made below, between deliveries.
    ASSERT_TRUE(Run([&] { return !log.progress.empty(); }));
    if (!ended) {
      // Shows that the check can see an open file, so finding it closed later means something.
      EXPECT_TRUE(IsOpenHere(file));
      end();
    }
    if (local) {
      EXPECT_EQ(local->ActiveTransfers(), 0u);
      Settle(*local);
    } else {
      // Settling needs a client; with it destroyed, only what it had already posted is left to
      // run.
      queue_.RunPending();
    }
    EXPECT_FALSE(IsOpenHere(file));
    EXPECT_FALSE(calledAfterEnd);
    EXPECT_EQ(log.doneCalls, 0);
  }
}

TEST_F(HttpClientTest, ACallbackMayDestroyTheClientLaterEventsReachNobody) {
  server_.Route("/a", Reply().Body("a"));
  // Answered only once the client has gone, however late the first answer comes.
  auto held = std::make_shared<testing::PieceGate>();
  server_.Route("/b", Reply().Body("b").Gated(1, held));
  auto local = std::make_unique<HttpClient>(queue_.Poster());
  int calls = 0;
  RequestParams params;
  params.url = server_.Url("/a");
  local->Send(params, [&](WebRequest&) {
    ++calls;
    // Destroys the client while one of its own callbacks is still running, so the client must not
    // touch itself after the callback returns.
    local.reset();
  });
  params.url = server_.Url("/b");
  auto second = local->Send(params, [&](WebRequest&) { ++calls; });
  ASSERT_TRUE(Run([&] { return local == nullptr; }));
  // Released only now, so the answer to the second request cannot have arrived while the client
  // lived. The queue is then run to show that nothing calls back.
  held->Release();
  queue_.RunPending();
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(second->Result(), RequestResult::Aborted);
}

// A server that does not answer or goes silent ends the download with curl's
// message; a request keeps the time-out its caller gave and no other.
TEST_F(HttpClientTest, StalledDownloadsFailButRequestsKeepTheirCallersTimeOut) {
  auto options = Options();
  // Short limits for downloads: 100 ms to connect, then failure after one second below 1024 bytes
  // per second. The requests sent through the same client must not inherit them.
  options.connectTimeout = 100ms;
  options.lowSpeedBytesPerSecond = 1024;
  options.lowSpeedTime = 1s;
  HttpClient client(queue_.Poster(), options);
  UnansweringPort unanswering;
  server_.Route("/silent-before-answer", Reply().Body("x").Delay(20000ms));
  // Sends 10 of its 20 bytes and then falls silent, so the speed limit has to act in the middle of
  // a body too.
  server_.Route("/silent-after-headers", Reply().Body(std::string(20, 'y')).Drip(10, 20000ms));

  struct Case {
    std::string url;
    const char* error;
  };
  // The first text leaves out its initial letter so that it matches "Connect" as well as
  // "connect".
  const Case cases[] = {
      {unanswering.Url("/x"), "onnect"},
      {server_.Url("/silent-before-answer"), "too slow"},
      {server_.Url("/silent-after-headers"), "too slow"},
  };
  RequestParams params;
  params.url = unanswering.Url("/untimed");
  // Sent before the time-out is set on the shared parameters, so this request has none.
  auto untimed = client.Send(params);
  params.url = unanswering.Url("/timed");
  params.timeoutSeconds = 2;
  auto timed = client.Send(params);

  DownloadLog logs[std::size(cases)];
  for (size_t i = 0; i < std::size(cases); ++i) {
    client.Download(cases[i].url, dir_.Path() / ("stalled-" + std::to_string(i)), Records(logs[i]),
                    Completes(logs[i]));
  }
  // The downloads run side by side, so waiting for them in order does not add up their time-outs.
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].url);
    ASSERT_TRUE(Run([&] { return logs[i].doneCalls > 0; }));
    const engine::Result& outcome = logs[i].result->outcome;
    EXPECT_FALSE(outcome.Ok());
    EXPECT_NE(outcome.Message().find(cases[i].error), std::string::npos) << outcome;
    EXPECT_EQ(outcome.Party(), "network") << outcome;
  }
  // By the time the request's own time-out has run out, a download's limits
  // would long have ended the untimed one too.
  ASSERT_TRUE(Run([&] { return timed->IsDone(); }));
  EXPECT_EQ(timed->Result(), RequestResult::ConnectionError);
  EXPECT_FALSE(untimed->IsDone()) << untimed->Error();
  // Has no time-out of its own to end it, so the test does.
  client.Abort(*untimed);
}

}  // namespace
}  // namespace velmora::net
