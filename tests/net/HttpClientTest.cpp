/*
 * Tests an HttpClient from end to end over loopback: plain requests, downloads to files, failing
 * servers and disks, throwing callbacks, aborts, and destruction with work in flight. The client
 * moves data on its own network thread and posts events to a queue that the test drains, so
 * callbacks run only while the test pumps that queue. The fixture holds server, queue and client
 * and turns download events into a DownloadLog, which a test reads once completion has been seen.
 * To show that something does not happen, tests settle the client first, so that earlier events
 * have had their chance to arrive.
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
#include "support/FileText.h"
#include "support/NetTestHelpers.h"
#include "support/TempDir.h"
#include "support/TestHttpServer.h"

namespace velmora::net {
namespace {

using namespace std::chrono_literals;
using velmora::testing::ReadFileText;

using testing::IsOpenHere;
using testing::MainQueue;
using testing::PatternBytes;
using testing::RefusingPort;
using testing::Reply;
using testing::TempDir;
using testing::TestHttpServer;
using testing::ThreadsNamed;
using testing::UnansweringPort;

// Records every download event and whether each arrived as posted work on the
// test's own thread.
struct DownloadLog {
  std::vector<DownloadProgress> progress;
  std::optional<DownloadResult> result;
  // Counted apart from the result, because a second completion would merely overwrite the first
  // and go unnoticed.
  int doneCalls = 0;
  // Once set it stays set, so one stray callback is enough to fail the check at the end.
  bool offMainQueue = false;
};

// Members are destroyed in reverse order, so client_ goes before the queue it posts to, the error
// list it logs into, the folder it writes in and the server it talks to. Keep client_ below those
// four when adding members.
class HttpClientTest : public ::testing::Test {
 protected:
  HttpClientTest() { server_.Route("/sentinel", Reply().Body("s")); }

  HttpClientOptions Options() {
    HttpClientOptions options;
    // The callback holds this and is handed over while client_ is being built, so errors_ has to
    // be declared above client_.
    options.logError = [this](const std::string& text) { errors_.push_back(text); };
    return options;
  }

  // Returns false when the condition was not met, so callers assert on it before reading any
  // outcome.
  bool Run(const std::function<bool()>& done) { return queue_.RunUntil(done); }

  // Runs the queue until a request sent now has completed: the network thread
  // handles commands in order, so every event of the transfers it handled
  // before (aborted ones included) has been delivered or dropped by then.
  void Settle(HttpClient& client) {
    // Each call adds one request to the server's count, which matters to tests that check that
    // count. The assertion below ends only this helper, so the calling test would carry on after a
    // failure.
    RequestParams params;
    params.url = server_.Url("/sentinel");
    auto sentinel = client.Send(params);
    ASSERT_TRUE(Run([&] { return sentinel->IsDone(); }));
  }

  // The returned callback keeps a reference to the log, so the log must outlive the transfer or at
  // least the last run of the queue.
  HttpClient::ProgressCallback Records(DownloadLog& log) {
    return [this, &log](const DownloadProgress& p) {
      if (!OnMainQueue()) log.offMainQueue = true;
      log.progress.push_back(p);
    };
  }
  HttpClient::DownloadCallback Completes(DownloadLog& log) {
    return [this, &log](const DownloadResult& r) {
      if (!OnMainQueue()) log.offMainQueue = true;
      log.result = r;
      ++log.doneCalls;
    };
  }
  HttpClient::TransferId StartDownload(const std::string& url, const std::filesystem::path& file,
                                       DownloadLog& log) {
    return client_.Download(url, file, Records(log), Completes(log));
  }
  // Both halves are needed: Inside tells that the queue is running posted work, and the thread id
  // tells that the test's own thread is running it.
  bool OnMainQueue() const { return queue_.Inside() && std::this_thread::get_id() == mainThread_; }

  TestHttpServer server_;
  TempDir dir_;
  MainQueue queue_;
  std::vector<std::string> errors_;
  HttpClient client_{queue_.Poster(), Options()};
  // Set after client_ is built, which is soon enough because callbacks read it only once a test
  // runs the queue.
  std::thread::id mainThread_ = std::this_thread::get_id();
};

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
  // Completion needs a run of the queue, and there has been none since Send, so this holds even if
  // the answer is already in.
  EXPECT_FALSE(request->IsDone());
  EXPECT_EQ(client_.ActiveTransfers(), 1u);
  ASSERT_TRUE(Run([&] { return called; }));
  EXPECT_EQ(request->Result(), RequestResult::Success);
  EXPECT_EQ(request->Status(), 200);
  EXPECT_EQ(request->Body(), "hi there");
  EXPECT_EQ(request->Error(), "");
  auto received = server_.Requests().at(0);
  EXPECT_EQ(received.method, "GET");
  // Compares positions in the received request: the caller's order must survive, with no sorting
  // and no grouping by case.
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
  // 5000 filler bytes and nine of JSON, well over the 1024 from which some libcurl releases ask
  // for a 100-continue on their own.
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
  // The transfer itself worked, so an error status leaves the answer's own status and body in
  // place.
  EXPECT_EQ(request->Status(), 500);
  EXPECT_EQ(request->Body(), "broken");
  EXPECT_EQ(request->Error(), "The requested URL returned error: 500");
}

TEST_F(HttpClientTest, RefusedConnectionIsAConnectionErrorWithCurlsText) {
  RefusingPort refusing;
  RequestParams params;
  params.url = refusing.Url("/x");
  auto request = client_.Send(params);
  ASSERT_TRUE(Run([&] { return request->IsDone(); }));
  EXPECT_EQ(request->Result(), RequestResult::ConnectionError);
  // Without any answer there is no HTTP status, and zero stands for that.
  EXPECT_EQ(request->Status(), 0);
  // Matches both "Connect" and "connect", as the wording around it belongs to curl.
  EXPECT_NE(request->Error().find("onnect"), std::string::npos) << request->Error();
}

TEST_F(HttpClientTest, RedirectsAreFollowedOnlyToHttp) {
  server_.Route("/moved", Reply().Status(302).Header("Location", "/target"));
  server_.Route("/target", Reply().Body("arrived"));
  // Following this would hand a local file to the caller as if it were a web answer.
  server_.Route("/to-file", Reply().Status(302).Header("Location", "file:///etc/passwd"));
  RequestParams params;
  params.url = server_.Url("/moved");
  auto followed = client_.Send(params);
  params.url = server_.Url("/to-file");
  auto refused = client_.Send(params);
  ASSERT_TRUE(Run([&] { return followed->IsDone() && refused->IsDone(); }));
  EXPECT_EQ(followed->Body(), "arrived");
  // If the redirect were followed after all, the failure output would show what was read.
  EXPECT_EQ(refused->Result(), RequestResult::ConnectionError) << refused->Body();
}

TEST_F(HttpClientTest, TimeOutEndsARequestThatNeverAnswers) {
  // Twenty seconds against a limit of one, so the answer cannot arrive first.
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
  // Put on the wire unchanged, the CR LF would split the value into two headers.
  params.headers = {{"Authorization", "t\r\nX-Injected: 1"}};
  EXPECT_THROW(client_.Send(params), std::invalid_argument);
  // This address is well formed, but its scheme is not HTTP, and downloads reject it during the
  // call just as requests do.
  EXPECT_THROW(client_.Download("ftp://h/f", dir_.Path() / "f", {}, {}), std::invalid_argument);
  EXPECT_EQ(client_.ActiveTransfers(), 0u);
  EXPECT_EQ(server_.RequestCount(), 0u);
}

TEST_F(HttpClientTest, AbortedRequestNeverCallsBack) {
  server_.Route("/slow", Reply().Body("late").Delay(300ms));
  RequestParams params;
  params.url = server_.Url("/slow");
  bool called = false;
  auto request = client_.Send(params, [&](WebRequest&) { called = true; });
  Settle(client_);
  client_.Abort(*request);
  // Abort marks the request on the calling thread at once. The queue does not have to run for the
  // result to change or the active count to drop.
  EXPECT_EQ(request->Result(), RequestResult::Aborted);
  EXPECT_EQ(client_.ActiveTransfers(), 0u);
  Settle(client_);
  EXPECT_FALSE(called);
}

// With a known length the client can tell which chunk is the last. It leaves that one to the final
// report, so a listener does not see the full size twice.
TEST_F(HttpClientTest, DownloadWithLengthSkipsTheChunkThatCompletesItThenReportsFinal) {
  const std::string body(10000, 'a');
  auto gate = std::make_shared<velmora::testing::PieceGate>();
  // 10000 bytes in pieces of 2500 make four releases. The expected reports are 2500, 5000 and
  // 7500, and then 10000 marked final.
  server_.Route("/file", Reply().Body(body).Gated(2500, gate));
  DownloadLog log;
  StartDownload(server_.Url("/file"), dir_.Path() / "out.bin", log);
  // Each piece goes once the one before is reported, so none arrive together.
  for (size_t piece = 1; piece < 4; ++piece) {
    gate->Release();
    ASSERT_TRUE(Run([&] { return log.progress.size() >= piece; }));
  }
  // The fourth release stands outside the loop because its piece brings no ordinary report, so the
  // test waits for completion instead.
  gate->Release();
  ASSERT_TRUE(Run([&] { return log.doneCalls > 0; }));
  ASSERT_TRUE(log.result->ok) << log.result->error;
  EXPECT_EQ(log.result->received, 10000u);
  EXPECT_EQ(log.result->announced, 10000u);
  EXPECT_EQ(log.result->status, 200);
  ASSERT_EQ(log.progress.size(), 4u);
  // Stops before the last entry, which is the final report and is checked on its own below.
  for (size_t i = 0; i + 1 < log.progress.size(); ++i) {
    EXPECT_FALSE(log.progress[i].final);
    EXPECT_LT(log.progress[i].received, 10000u) << "the completing chunk is not reported";
    if (i > 0) {
      EXPECT_GT(log.progress[i].received, log.progress[i - 1].received);
    }
  }
  EXPECT_TRUE(log.progress.back().final);
  EXPECT_EQ(log.progress.back().received, 10000u);
  EXPECT_FALSE(log.offMainQueue);
  EXPECT_EQ(ReadFileText(dir_.Path() / "out.bin"), body);
}

// Only a 200 whose body is whole is a success; nothing of another answer
// reaches the file.
TEST_F(HttpClientTest, DownloadOutcomesByServerAnswer) {
  struct Case {
    const char* name;
    Reply reply;
    bool ok;
    std::uint64_t received;
    // Failed answers differ in whether a length is known, so rows where that does not matter leave
    // this empty and skip the check.
    std::optional<bool> lengthAnnounced;  // nullopt: either
    size_t finalReports;
    const char* error;  // part of the message when !ok; "" for any
    std::string file;
  };
  const std::string body = "0123456789";
  using Framing = Reply::Framing;
  // Successes differ in how the end of the body is known: by length, by the last chunk or by the
  // connection closing. An empty body succeeds without any report, since there is no first byte to
  // tell of. Bodies that break off keep their ten bytes in the file, while answers refused for
  // their status or their conflicting lengths leave it empty.
  const Case cases[] = {
      {"close-delimited", Reply().Body(body).Frame(Framing::CloseDelimited), true, 10, false, 1, "",
       body},
      {"chunked", Reply().Body(body).Frame(Framing::Chunked).Drip(3, {}), true, 10, false, 1, "",
       body},
      {"empty", Reply(), true, 0, true, 0, "", ""},
      {"same length twice", Reply().Body(body).Header("Content-Length", "10"), true, 10, true, 1,
       "", body},
      {"cut-short", Reply().Body(body).Announce(20), false, 10, true, 0, "", body},
      {"chunked-broken-off", Reply().Body(body).Frame(Framing::Chunked).OmitLastChunk(), false, 10,
       false, 0, "", body},
      {"partial content",
       Reply().Status(206).Body(body.substr(0, 5)).Header("Content-Range", "bytes 0-4/10"), false,
       0, std::nullopt, 0, "206", ""},
      {"other success status", Reply().Status(203).Body(body), false, 0, std::nullopt, 0, "203",
       ""},
      {"no content", Reply().Status(204), false, 0, std::nullopt, 0, "204", ""},
      {"redirect without a target", Reply().Status(302).Body(body), false, 0, std::nullopt, 0,
       "302", ""},
      {"conflicting lengths", Reply().Body(body).Header("Content-Length", "5"), false, 0,
       std::nullopt, 0, "Content-Length", ""},
      {"conflicting lengths in one header",
       Reply().Body(body).Frame(Framing::CloseDelimited).Header("Content-Length", "10, 12"), false,
       0, std::nullopt, 0, "Content-Length", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string target = std::string("/") + c.name;
    std::string encoded = target;
    // A space is not allowed in a URL path, so "partial content" becomes "/partial-content".
    // Without its slash the same text names the file.
    for (char& ch : encoded) {
      if (ch == ' ') ch = '-';
    }
    server_.Route(encoded, c.reply);
    DownloadLog log;
    const auto file = dir_.Path() / encoded.substr(1);
    StartDownload(server_.Url(encoded), file, log);
    ASSERT_TRUE(Run([&] { return log.doneCalls > 0; }));
    // Gives a second completion or a late report the chance to arrive before they are counted.
    Settle(client_);
    EXPECT_EQ(log.doneCalls, 1);
    EXPECT_EQ(log.result->ok, c.ok) << log.result->error;
    // The error text is empty exactly when the download succeeded, so either one can be used to
    // tell.
    EXPECT_EQ(log.result->error.empty(), c.ok) << log.result->error;
    // Searching for an empty string always succeeds, so rows with "" accept any message.
    EXPECT_NE(log.result->error.find(c.error), std::string::npos) << log.result->error;
    EXPECT_EQ(log.result->received, c.received);
    if (c.lengthAnnounced) {
      EXPECT_EQ(log.result->announced.has_value(), *c.lengthAnnounced);
    }
    size_t finals = 0;
    for (const auto& p : log.progress) {
      finals += p.final ? 1 : 0;
      EXPECT_GT(p.received, 0u) << "no report before the first byte";
    }
    EXPECT_EQ(finals, c.finalReports);
    // The target is created even when the answer is refused, so existence alone does not show that
    // a download worked.
    ASSERT_TRUE(std::filesystem::exists(file));
    EXPECT_EQ(ReadFileText(file), c.file);
  }
  EXPECT_EQ(client_.ActiveTransfers(), 0u);
}

TEST_F(HttpClientTest, ARedirectToTheWholeFileIsASuccess) {
  // The redirect has a body of its own, and the final comparison shows that none of it gets into
  // the file.
  server_.Route("/old", Reply().Status(301).Header("Location", "/new").Body("moved"));
  server_.Route("/new", Reply().Body("whole"));
  DownloadLog log;
  StartDownload(server_.Url("/old"), dir_.Path() / "moved.bin", log);
  ASSERT_TRUE(Run([&] { return log.doneCalls > 0; }));
  ASSERT_TRUE(log.result->ok) << log.result->error;
  // The status is that of the last answer, not the 301 that led to it.
  EXPECT_EQ(log.result->status, 200);
  EXPECT_EQ(ReadFileText(dir_.Path() / "moved.bin"), "whole");
}

TEST_F(HttpClientTest, DownloadOfAnErrorStatusFailsWithCurlsMessageAndWritesNoBody) {
  DownloadLog log;
  // No route is set for this path, and the server answers 404 to it.
  StartDownload(server_.Url("/missing"), dir_.Path() / "missing.bin", log);
  ASSERT_TRUE(Run([&] { return log.doneCalls > 0; }));
  EXPECT_FALSE(log.result->ok);
  EXPECT_EQ(log.result->error, "The requested URL returned error: 404");
  EXPECT_TRUE(log.progress.empty());
  EXPECT_EQ(ReadFileText(dir_.Path() / "missing.bin"), "");
}

TEST_F(HttpClientTest, UnwritableTargetFailsLaterNotDuringTheCall) {
  DownloadLog log;
  // The parent folder does not exist and the client does not create it, so opening the file is
  // what fails.
  StartDownload(server_.Url("/x"), dir_.Path() / "no-such-dir" / "f.bin", log);
  // Even a failure that needs no network is delivered through the queue, so the caller has its
  // transfer id before the callback can run.
  EXPECT_EQ(log.doneCalls, 0);
  ASSERT_TRUE(Run([&] { return log.doneCalls > 0; }));
  EXPECT_FALSE(log.result->ok);
  EXPECT_NE(log.result->error.find("no-such-dir"), std::string::npos) << log.result->error;
  Settle(client_);
  // The bad target is found before anything is sent. The settling request accounts for the one
  // that was counted.
  EXPECT_EQ(server_.RequestCount(), 1u) << "only the sentinel went out";
  EXPECT_FALSE(log.offMainQueue);
}

TEST_F(HttpClientTest, DownloadReplacesAnExistingFile) {
  // The old content is 32 characters and the new one three, so a file opened without truncation
  // would show a leftover tail.
  const auto file = dir_.Path() / "same.bin";
  { std::ofstream(file) << "an older and much longer content"; }
  server_.Route("/new", Reply().Body("new"));
  DownloadLog log;
  StartDownload(server_.Url("/new"), file, log);
  ASSERT_TRUE(Run([&] { return log.doneCalls > 0; }));
  EXPECT_TRUE(log.result->ok);
  EXPECT_EQ(ReadFileText(file), "new");
}

TEST_F(HttpClientTest, SeveralLargeDownloadsArriveWholeAndInOrderOnOneNetworkThread) {
  // client_ already runs its thread, so the test compares with a count taken beforehand instead of
  // expecting a fixed number.
  const size_t threadsBefore = ThreadsNamed(HttpClient::kThreadName);
  // The bodies are 24 MiB, 3 MiB and a single byte, so transfers of very different lengths share
  // the thread. Each gets its own pattern, and bytes that went into the wrong file would be
  // noticed.
  const std::string bodies[] = {PatternBytes(24 << 20, 1), PatternBytes(3 << 20, 2),
                                PatternBytes(1, 3)};
  DownloadLog logs[3];
  for (size_t i = 0; i < 3; ++i) {
    const std::string target = "/part" + std::to_string(i);
    server_.Route(target, Reply().Body(bodies[i]));
    StartDownload(server_.Url(target), dir_.Path() / target.substr(1), logs[i]);
  }
  EXPECT_EQ(ThreadsNamed(HttpClient::kThreadName), threadsBefore) << "no thread per transfer";
  // All three are awaited together, because the order in which they finish is left open.
  ASSERT_TRUE(Run([&] { return logs[0].doneCalls + logs[1].doneCalls + logs[2].doneCalls == 3; }));
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(logs[i].result->ok) << logs[i].result->error;
    EXPECT_EQ(logs[i].result->received, bodies[i].size());
    // Reading the last report is possible here because none of the bodies is empty.
    EXPECT_TRUE(logs[i].progress.back().final);
    for (size_t p = 1; p < logs[i].progress.size(); ++p) {
      EXPECT_GT(logs[i].progress[p].received, logs[i].progress[p - 1].received);
    }
    EXPECT_FALSE(logs[i].offMainQueue);
    // Compared inside EXPECT_TRUE so that a failure does not print up to 24 MiB of binary data.
    EXPECT_TRUE(ReadFileText(dir_.Path() / ("part" + std::to_string(i))) == bodies[i]);
  }
}

TEST_F(HttpClientTest, AFailedWriteGivesExactlyOneFailedCompletionAndNoFinalReport) {
  // On Linux this device accepts being opened and then fails writes with "no space left", which
  // gives a full disk on demand.
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
  struct Case {
    const char* name;
    size_t bytes;
  };
  // A hundred bytes can wait in a buffer until the file is flushed or closed, while 24 MiB has to
  // hit the error in mid-transfer. Both must end in the same message.
  const Case cases[] = {
      {"a small body", 100},
      {"a large body", 24 << 20},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string target = "/body-" + std::to_string(c.bytes);
    server_.Route(target, Reply().Body(PatternBytes(c.bytes)));
    DownloadLog log;
    StartDownload(server_.Url(target), "/dev/full", log);
    ASSERT_TRUE(Run([&] { return log.doneCalls > 0; }));
    Settle(client_);
    EXPECT_EQ(log.doneCalls, 1);
    EXPECT_FALSE(log.result->ok);
    EXPECT_EQ(log.result->error, "Failed writing to /dev/full: No space left on device");
    // Ordinary reports may come before the failure shows. Only the final one would claim a success
    // that did not happen.
    for (const auto& p : log.progress) EXPECT_FALSE(p.final) << "a final report after a failure";
    EXPECT_EQ(client_.ActiveTransfers(), 0u);
  }
}

// The reproduction: the first of two downloads throws from its progress
// callback; both still complete and nothing stays active.
TEST_F(HttpClientTest, ACallbackThatThrowsIsLoggedAndEveryTransferStillCompletesOnce) {
  struct Case {
    const char* name;
    bool throwsFromProgress;
    bool throwsAnInt;  // not a std::exception
  };
  // Both callbacks are paired with both kinds of exception, because a handler for std::exception
  // alone would let the int escape.
  const Case cases[] = {
      {"progress throws std::exception", true, false},
      {"progress throws an int", true, true},
      {"completion throws std::exception", false, false},
      {"completion throws an int", false, true},
  };
  // Dripped in 1000-byte pieces, so that both downloads are still running when the first callback
  // throws.
  server_.Route("/first", Reply().Body(std::string(6000, 'f')).Drip(1000, 5ms));
  server_.Route("/second", Reply().Body(std::string(3000, 's')).Drip(1000, 5ms));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The fixture lives through all the rows, so texts left from the row before would fail the
    // check on the expected wording.
    errors_.clear();
    const auto thrower = [&c] {
      if (c.throwsAnInt) throw 42;
      throw std::runtime_error("callback trouble");
    };
    DownloadLog first;
    DownloadLog second;
    client_.Download(
        server_.Url("/first"), dir_.Path() / "first.bin",
        [&](const DownloadProgress& p) {
          // Recorded before the throw, so the log is complete even for calls that end in an
          // exception.
          first.progress.push_back(p);
          if (c.throwsFromProgress) thrower();
        },
        [&](const DownloadResult& r) {
          first.result = r;
          // Counted before throwing for the same reason: a completion retried after the exception
          // would show up as a second call.
          ++first.doneCalls;
          if (!c.throwsFromProgress) thrower();
        });
    StartDownload(server_.Url("/second"), dir_.Path() / "second.bin", second);
    bool requestDone = false;
    RequestParams params;
    params.url = server_.Url("/sentinel");
    // This callback throws in every row, so a request's completion is covered along with the
    // downloads and at least one error is logged each time.
    client_.Send(params, [&](WebRequest& r) {
      requestDone = r.Result() == RequestResult::Success;
      thrower();
    });
    ASSERT_TRUE(Run([&] { return first.doneCalls > 0 && second.doneCalls > 0 && requestDone; }));
    Settle(client_);
    EXPECT_EQ(first.doneCalls, 1);
    EXPECT_EQ(second.doneCalls, 1);
    EXPECT_TRUE(first.result->ok) << first.result->error;
    EXPECT_TRUE(second.result->ok) << second.result->error;
    // The first report already threw, so reaching a final one shows that the exception neither
    // ended the transfer nor switched off its callback.
    EXPECT_TRUE(first.progress.back().final) << "reports went on after a throw";
    EXPECT_EQ(client_.ActiveTransfers(), 0u);
    ASSERT_FALSE(errors_.empty());
    const std::string expected = c.throwsAnInt ? "exception of unknown type" : "callback trouble";
    for (const auto& error : errors_) {
      EXPECT_NE(error.find(expected), std::string::npos) << error;
    }
    EXPECT_EQ(ReadFileText(dir_.Path() / "second.bin"), std::string(3000, 's'));
  }
}

TEST_F(HttpClientTest, AbortFromAProgressCallbackStopsEveryLaterCallback) {
  // Eight pieces of 500 bytes at 20 ms apart leave most of the body outstanding when the first
  // report is delivered.
  server_.Route("/drip", Reply().Body(std::string(4000, 'd')).Drip(500, 20ms));
  int reports = 0;
  bool done = false;
  HttpClient::TransferId id = 0;
  // The callback uses the id that this call returns. That works because callbacks run only from
  // the queue, which is not pumped until the assignment is done.
  id = client_.Download(
      server_.Url("/drip"), dir_.Path() / "drip.bin",
      [&](const DownloadProgress&) {
        ++reports;
        client_.Abort(id);
      },
      [&](const DownloadResult&) { done = true; });
  ASSERT_TRUE(Run([&] { return reports > 0; }));
  EXPECT_EQ(client_.ActiveTransfers(), 0u);
  // Reports already posted when the abort was made would be delivered in this run if they were not
  // dropped.
  Settle(client_);
  EXPECT_EQ(reports, 1);
  EXPECT_FALSE(done);
}

TEST_F(HttpClientTest, DestroyingTheClientMarksUnfinishedRequestsAbortedAndJoinsItsThread) {
  server_.Route("/wait", Reply().Delay(2000ms));
  // The fixture's client has a thread of the same name, so the local one is seen as one more than
  // this count.
  const size_t threadsBefore = ThreadsNamed(HttpClient::kThreadName);
  std::shared_ptr<WebRequest> request;
  bool called = false;
  {
    HttpClient local(queue_.Poster());
    EXPECT_EQ(ThreadsNamed(HttpClient::kThreadName), threadsBefore + 1);
    RequestParams params;
    params.url = server_.Url("/wait");
    request = local.Send(params, [&](WebRequest&) { called = true; });
    // Waits until the server has the request, so the client is destroyed with a transfer in flight
    // and not with a command it never started.
    ASSERT_TRUE(Run([&] { return server_.RequestCount() == 1; }));
  }
  EXPECT_EQ(ThreadsNamed(HttpClient::kThreadName), threadsBefore);
  // The request is shared and outlives its client. Destruction has to give it an end state, or its
  // holder would wait for good.
  EXPECT_EQ(request->Result(), RequestResult::Aborted);
  queue_.RunPending();  // whatever the client posted reaches nobody
  EXPECT_FALSE(called);
}

TEST_F(HttpClientTest, EndingADownloadMidTransferClosesTheFileAndSilencesIt) {
  // 4 MiB in pieces of 64 KiB makes 64 pieces and more than a second of sending, so none of the
  // three endings comes after the transfer is over.
  server_.Route("/long", Reply().Body(PatternBytes(4 << 20)).Drip(64 * 1024, 20ms));
  enum class Ending { AbortBetweenDeliveries, AbortFromItsProgressReport, DestroyTheClient };
  for (const Ending ending : {Ending::AbortBetweenDeliveries, Ending::AbortFromItsProgressReport,
                              Ending::DestroyTheClient}) {
    SCOPED_TRACE(static_cast<int>(ending));
    const auto file = dir_.Path() / ("ended-" + std::to_string(static_cast<int>(ending)));
    // Held by pointer so that one of the endings can destroy it while the callbacks and the queue
    // live on.
    auto local = std::make_unique<HttpClient>(queue_.Poster());
    HttpClient::TransferId id = 0;
    DownloadLog log;
    bool ended = false;
    bool calledAfterEnd = false;
    const auto end = [&] {
      if (ending == Ending::DestroyTheClient) {
        local.reset();
      } else {
        local->Abort(id);
      }
      // Set only after the abort or the destruction has returned, so a callback counts as late
      // only if it runs after that point.
      ended = true;
    };
    id = local->Download(
        server_.Url("/long"), file,
        [&](const DownloadProgress& p) {
          if (ended) calledAfterEnd = true;
          log.progress.push_back(p);
          // Here the abort comes from inside the delivery, so the client has to cope with losing
          // the transfer whose report it is just handing out.
          if (ending == Ending::AbortFromItsProgressReport && !ended) end();
        },
        [&](const DownloadResult& r) {
          if (ended) calledAfterEnd = true;
          log.result = r;
          ++log.doneCalls;
        });
    ASSERT_TRUE(Run([&] { return !log.progress.empty(); }));
    if (!ended) {
      // Without this check the later one would prove nothing, since a file that was never open
      // also counts as closed. The row that aborts from its own report has ended by now and skips
      // it.
      EXPECT_TRUE(IsOpenHere(file));
      end();
    }
    if (local) {
      EXPECT_EQ(local->ActiveTransfers(), 0u);
      // The settling request runs on the same client, so once it is answered the network thread
      // has dealt with the abort and the file must be closed.
      Settle(*local);
    } else {
      // With the client gone there is nothing to settle. Its destructor has joined the thread, and
      // only events posted earlier are left to run.
      queue_.RunPending();
    }
    EXPECT_FALSE(IsOpenHere(file));
    EXPECT_FALSE(calledAfterEnd);
    EXPECT_EQ(log.doneCalls, 0);
  }
}

TEST_F(HttpClientTest, ACallbackMayDestroyTheClientLaterEventsReachNobody) {
  server_.Route("/a", Reply().Body("a"));
  // The delay keeps this request unfinished when the first one's callback destroys the client.
  server_.Route("/b", Reply().Body("b").Delay(50ms));
  auto local = std::make_unique<HttpClient>(queue_.Poster());
  int calls = 0;
  RequestParams params;
  params.url = server_.Url("/a");
  local->Send(params, [&](WebRequest&) {
    ++calls;
    // The client is destroyed while it is delivering this very callback, so it must not touch its
    // own state after the callback returns.
    local.reset();
  });
  params.url = server_.Url("/b");
  // The queue has not run yet, so the client still exists here. The returned pointer keeps the
  // request readable after the client is gone.
  auto second = local->Send(params, [&](WebRequest&) { ++calls; });
  ASSERT_TRUE(Run([&] { return local == nullptr; }));
  queue_.RunPending();
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(second->Result(), RequestResult::Aborted);
}

// A server that does not answer or goes silent ends the download with curl's
// message; a request keeps the time-out its caller gave and no other.
TEST_F(HttpClientTest, StalledDownloadsFailButRequestsKeepTheirCallersTimeOut) {
  auto options = Options();
  // Limits far shorter than the server's 20-second silences, so a stall shows up in a second or
  // so.
  options.connectTimeout = 100ms;
  options.lowSpeedBytesPerSecond = 1024;
  options.lowSpeedTime = 1s;
  HttpClient client(queue_.Poster(), options);
  UnansweringPort unanswering;
  server_.Route("/silent-before-answer", Reply().Body("x").Delay(20000ms));
  // The first ten bytes come at once and then nothing for 20 seconds, so a download that has
  // already begun must fail too. Ten bytes a second is far below the 1024 required.
  server_.Route("/silent-after-headers", Reply().Body(std::string(20, 'y')).Drip(10, 20000ms));

  struct Case {
    std::string url;
    const char* error;
  };
  const Case cases[] = {
      {unanswering.Url("/x"), "onnect"},
      {server_.Url("/silent-before-answer"), "too slow"},
      {server_.Url("/silent-after-headers"), "too slow"},
  };
  RequestParams params;
  params.url = unanswering.Url("/untimed");
  // Sent before timeoutSeconds is set, so this request has no limit of its own. The params are
  // then reused, and only the next one gets two seconds.
  auto untimed = client.Send(params);
  params.url = unanswering.Url("/timed");
  params.timeoutSeconds = 2;
  auto timed = client.Send(params);

  DownloadLog logs[std::size(cases)];
  // All three stall side by side, so the waits overlap and the test takes about as long as the
  // slowest.
  for (size_t i = 0; i < std::size(cases); ++i) {
    client.Download(cases[i].url, dir_.Path() / ("stalled-" + std::to_string(i)), Records(logs[i]),
                    Completes(logs[i]));
  }
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].url);
    ASSERT_TRUE(Run([&] { return logs[i].doneCalls > 0; }));
    EXPECT_FALSE(logs[i].result->ok);
    EXPECT_NE(logs[i].result->error.find(cases[i].error), std::string::npos)
        << logs[i].result->error;
  }
  // By the time the request's own time-out has run out, a download's limits
  // would long have ended the untimed one too.
  ASSERT_TRUE(Run([&] { return timed->IsDone(); }));
  EXPECT_EQ(timed->Result(), RequestResult::ConnectionError);
  // A request still open here shows that the download limits in the options were not applied to
  // it.
  EXPECT_FALSE(untimed->IsDone()) << untimed->Error();
  client.Abort(*untimed);
}

// Transfers started, aborted and completed from callbacks while the network
// thread runs them; clients destroyed with work in flight.
TEST(HttpClientThreadStressTest, StartsAbortsAndDestructionInterleaveWithDelivery) {
  TestHttpServer server;
  server.Route("/small", Reply().Body("small"));
  server.Route("/drip", Reply().Body(PatternBytes(40000)).Drip(4000, 1ms));
  server.Route("/big", Reply().Body(PatternBytes(2 << 20)));
  TempDir dir;
  MainQueue queue;
  // The fixed seed repeats the sequence of draws, but which transfer uses which draw still depends
  // on how the threads interleave.
  std::mt19937 random(20240612);
  for (int round = 0; round < 12; ++round) {
    SCOPED_TRACE(round);
    auto client = std::make_unique<HttpClient>(queue.Poster());
    int started = 0;
    int completed = 0;
    int aborted = 0;
    std::vector<HttpClient::TransferId> ids;
    // Kept in a std::function and captured by reference, so that completions can call it again.
    // Each finished transfer starts the next, which keeps new work coming from inside callbacks.
    std::function<void()> startOne = [&] {
      static const char* const kTargets[] = {"/small", "/drip", "/big"};
      const std::string url = server.Url(kTargets[random() % 3]);
      ++started;
      if (random() % 2 == 0) {
        RequestParams params;
        params.url = url;
        client->Send(params, [&](WebRequest&) {
          ++completed;
          // Six transfers start a round and each completion adds at most one, so no round starts
          // more than 40.
          if (started < 40) startOne();
        });
        return;
      }
      // Only five file names are in use, so running downloads can share a target. This test counts
      // endings and does not look at the contents.
      ids.push_back(client->Download(
          url, dir.Path() / ("f" + std::to_string(started % 5)),
          [&](const DownloadProgress&) {
            if (random() % 8 == 0 && !ids.empty()) {
              // The victim may be long finished, or may be the download whose report is being
              // delivered.
              const auto victim = ids[random() % ids.size()];
              const size_t before = client->ActiveTransfers();
              client->Abort(victim);
              // The drop in active transfers counts the abort: one for a live transfer and zero
              // for one that had already ended.
              aborted += static_cast<int>(before - client->ActiveTransfers());
            }
          },
          [&](const DownloadResult&) {
            ++completed;
            if (started < 40) startOne();
          }));
    };
    for (int i = 0; i < 6; ++i) startOne();
    // True for rounds 2, 5, 8 and 11, so four of the twelve rounds end with work still in flight.
    const bool destroyEarly = round % 3 == 2;
    if (destroyEarly) {
      queue.RunUntil([&] { return completed >= 3; });
      // Callbacks posted before this point hold references to this round's locals and to the
      // client, so they must be dropped when the queue runs next.
      client.reset();
      queue.RunPending();
      continue;
    }
    ASSERT_TRUE(queue.RunUntil([&] { return client->ActiveTransfers() == 0; }));
    // Every started transfer ends in exactly one way. A lost completion would make the sum too
    // small, and a callback after an abort would make it too large.
    EXPECT_EQ(completed + aborted, started);
  }
}

}  // namespace
}  // namespace velmora::net
