/*
 * Downloads from a local server into files and checks the result, the progress reports and the
 * bytes on disk together. A download reports progress as chunks arrive, marks the last report
 * final when the body is whole, and then completes once; a failure completes without a final
 * report. Tests start a download, run the queue until the completion is logged and only then read
 * the log, whose result is not set before that. Where a count of exactly one matters, the client
 * is settled first so that a repeated call would be seen.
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

using testing::PatternBytes;
using testing::Reply;
using testing::TempDir;
using testing::TestHttpServer;
using testing::ThreadsNamed;

// Four gated pieces of 2500 bytes: the first three are reported as 2500, 5000 and 7500. The fourth
// completes the announced length, so it appears only as the final report of 10000, which makes
// four reports and not five.
TEST_F(HttpClientTest, DownloadWithLengthSkipsTheChunkThatCompletesItThenReportsFinal) {
  const std::string body(10000, 'a');
  auto gate = std::make_shared<velmora::testing::PieceGate>();
  server_.Route("/file", Reply().Body(body).Gated(2500, gate));
  DownloadLog log;
  StartDownload(server_.Url("/file"), dir_.Path() / "out.bin", log);
  // Each piece goes once the one before is reported, so none arrive together.
  for (size_t piece = 1; piece < 4; ++piece) {
    gate->Release();
    ASSERT_TRUE(Run([&] { return log.progress.size() >= piece; }));
  }
  // Released outside the loop, because no ordinary report follows it to wait for; the completion
  // is awaited instead.
  gate->Release();
  ASSERT_TRUE(Run([&] { return log.doneCalls > 0; }));
  ASSERT_TRUE(log.result->outcome.Ok()) << log.result->outcome;
  EXPECT_EQ(log.result->received, 10000u);
  EXPECT_EQ(log.result->announced, 10000u);
  EXPECT_EQ(log.result->status, 200);
  ASSERT_EQ(log.progress.size(), 4u);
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
  // One server answer and what must come of it. The received count and the file can be non-empty
  // for a failure: a body cut short keeps the bytes that came.
  struct Case {
    const char* name;
    Reply reply;
    bool ok;
    std::uint64_t received;
    std::optional<bool> lengthAnnounced;  // nullopt: either
    size_t finalReports;
    const char* error;  // part of the message when !ok; "" for any
    std::string file;
    const char* party = "";  // that a failure names
  };
  const std::string body = "0123456789";
  using Framing = Reply::Framing;
  // An empty body succeeds without a final report, as there was no first byte to report. Equal
  // repeated lengths are accepted, while differing ones fail, whether they come in two headers or
  // in one. Statuses such as 203, 204 and 206 are failures here although HTTP counts them as
  // successes.
  const Case cases[] = {
      {"close-delimited", Reply().Body(body).Frame(Framing::CloseDelimited), true, 10, false, 1, "",
       body},
      {"chunked", Reply().Body(body).Frame(Framing::Chunked).Drip(3, {}), true, 10, false, 1, "",
       body},
      {"empty", Reply(), true, 0, true, 0, "", ""},
      {"same length twice", Reply().Body(body).Header("Content-Length", "10"), true, 10, true, 1,
       "", body},
      {"cut-short", Reply().Body(body).Announce(20), false, 10, true, 0, "", body, "network"},
      {"chunked-broken-off", Reply().Body(body).Frame(Framing::Chunked).OmitLastChunk(), false, 10,
       false, 0, "", body, "network"},
      {"partial content",
       Reply().Status(206).Body(body.substr(0, 5)).Header("Content-Range", "bytes 0-4/10"), false,
       0, std::nullopt, 0, "206", "", "server"},
      {"other success status", Reply().Status(203).Body(body), false, 0, std::nullopt, 0, "203", "",
       "server"},
      {"no content", Reply().Status(204), false, 0, std::nullopt, 0, "204", "", "server"},
      {"redirect without a target", Reply().Status(302).Body(body), false, 0, std::nullopt, 0,
       "302", "", "server"},
      {"conflicting lengths", Reply().Body(body).Header("Content-Length", "5"), false, 0,
       std::nullopt, 0, "Content-Length", "", "server"},
      {"conflicting lengths in one header",
       Reply().Body(body).Frame(Framing::CloseDelimited).Header("Content-Length", "10, 12"), false,
       0, std::nullopt, 0, "Content-Length", "", "server"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string target = std::string("/") + c.name;
    std::string encoded = target;
    // Case names hold spaces, which a request path cannot: "no content" becomes "/no-content", and
    // the file is named after it without the slash.
    for (char& ch : encoded) {
      if (ch == ' ') ch = '-';
    }
    server_.Route(encoded, c.reply);
    DownloadLog log;
    const auto file = dir_.Path() / encoded.substr(1);
    StartDownload(server_.Url(encoded), file, log);
    ASSERT_TRUE(Run([&] { return log.doneCalls > 0; }));
    Settle(client_);
    EXPECT_EQ(log.doneCalls, 1);
    const engine::Result& outcome = log.result->outcome;
    EXPECT_EQ(outcome.Ok(), c.ok) << outcome;
    // A message is present exactly when the download failed.
    EXPECT_EQ(outcome.Message().empty(), c.ok) << outcome;
    // An empty expected text is found in any message, so cases that give none pass here.
    EXPECT_NE(outcome.Message().find(c.error), std::string::npos) << outcome;
    EXPECT_EQ(outcome.Party(), c.party) << outcome;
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
    // The file is there after a failure too, empty if nothing of the answer was accepted.
    ASSERT_TRUE(std::filesystem::exists(file));
    EXPECT_EQ(ReadFileText(file), c.file);
  }
  EXPECT_EQ(client_.ActiveTransfers(), 0u);
}

TEST_F(HttpClientTest, ARedirectToTheWholeFileIsASuccess) {
  // The redirect has a body of its own, which must not end up in the file; the status reported is
  // that of the last answer.
  server_.Route("/old", Reply().Status(301).Header("Location", "/new").Body("moved"));
  server_.Route("/new", Reply().Body("whole"));
  DownloadLog log;
  StartDownload(server_.Url("/old"), dir_.Path() / "moved.bin", log);
  ASSERT_TRUE(Run([&] { return log.doneCalls > 0; }));
  ASSERT_TRUE(log.result->outcome.Ok()) << log.result->outcome;
  EXPECT_EQ(log.result->status, 200);
  EXPECT_EQ(ReadFileText(dir_.Path() / "moved.bin"), "whole");
}

TEST_F(HttpClientTest, DownloadOfAnErrorStatusFailsWithCurlsMessageAndWritesNoBody) {
  DownloadLog log;
  StartDownload(server_.Url("/missing"), dir_.Path() / "missing.bin", log);
  ASSERT_TRUE(Run([&] { return log.doneCalls > 0; }));
  EXPECT_FALSE(log.result->outcome.Ok());
  EXPECT_EQ(log.result->outcome.Message(), "The requested URL returned error: 404");
  EXPECT_EQ(log.result->outcome.Party(), "server");
  // The error page is not part of the download, so it causes no progress report, and the target is
  // left empty.
  EXPECT_TRUE(log.progress.empty());
  EXPECT_EQ(ReadFileText(dir_.Path() / "missing.bin"), "");
}

TEST_F(HttpClientTest, UnwritableTargetFailsLaterNotDuringTheCall) {
  DownloadLog log;
  StartDownload(server_.Url("/x"), dir_.Path() / "no-such-dir" / "f.bin", log);
  // The queue has not run since the call, so a completion here would have been made from inside
  // it. Callers can rely on having stored the transfer's id first.
  EXPECT_EQ(log.doneCalls, 0);
  ASSERT_TRUE(Run([&] { return log.doneCalls > 0; }));
  EXPECT_FALSE(log.result->outcome.Ok());
  EXPECT_NE(log.result->outcome.Message().find("no-such-dir"), std::string::npos)
      << log.result->outcome;
  EXPECT_EQ(log.result->outcome.Party(), "disk");
  Settle(client_);
  // The target is opened before anything is requested, so a path that cannot be written costs no
  // traffic.
  EXPECT_EQ(server_.RequestCount(), 1u) << "only the sentinel went out";
  EXPECT_FALSE(log.offMainQueue);
}

TEST_F(HttpClientTest, DownloadReplacesAnExistingFile) {
  const auto file = dir_.Path() / "same.bin";
  { std::ofstream(file) << "an older and much longer content"; }
  // Shorter than the old content, so any of it left behind would show after the first three bytes.
  server_.Route("/new", Reply().Body("new"));
  DownloadLog log;
  StartDownload(server_.Url("/new"), file, log);
  ASSERT_TRUE(Run([&] { return log.doneCalls > 0; }));
  EXPECT_TRUE(log.result->outcome.Ok());
  EXPECT_EQ(ReadFileText(file), "new");
}

TEST_F(HttpClientTest, SeveralLargeDownloadsArriveWholeAndInOrderOnOneNetworkThread) {
  const size_t threadsBefore = ThreadsNamed(HttpClient::kThreadName);
  // A different seed for each body makes content that went to the wrong file visible. The sizes
  // run from 24 MiB down to one byte, so large and tiny transfers overlap.
  const std::string bodies[] = {PatternBytes(24 << 20, 1), PatternBytes(3 << 20, 2),
                                PatternBytes(1, 3)};
  DownloadLog logs[3];
  for (size_t i = 0; i < 3; ++i) {
    const std::string target = "/part" + std::to_string(i);
    server_.Route(target, Reply().Body(bodies[i]));
    StartDownload(server_.Url(target), dir_.Path() / target.substr(1), logs[i]);
  }
  EXPECT_EQ(ThreadsNamed(HttpClient::kThreadName), threadsBefore) << "no thread per transfer";
  ASSERT_TRUE(Run([&] { return logs[0].doneCalls + logs[1].doneCalls + logs[2].doneCalls == 3; }));
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(logs[i].result->outcome.Ok()) << logs[i].result->outcome;
    EXPECT_EQ(logs[i].result->received, bodies[i].size());
    EXPECT_TRUE(logs[i].progress.back().final);
    // Received counts have to grow strictly, so chunks of one download may not be reported twice
    // or out of order.
    for (size_t p = 1; p < logs[i].progress.size(); ++p) {
      EXPECT_GT(logs[i].progress[p].received, logs[i].progress[p - 1].received);
    }
    EXPECT_FALSE(logs[i].offMainQueue);
    // Compared inside EXPECT_TRUE, so a mismatch does not print megabytes of content.
    EXPECT_TRUE(ReadFileText(dir_.Path() / ("part" + std::to_string(i))) == bodies[i]);
  }
}

TEST_F(HttpClientTest, AFailedWriteGivesExactlyOneFailedCompletionAndNoFinalReport) {
  // Opening this device succeeds and writing fails, which puts the error in the middle of a
  // transfer and not at its start.
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
  struct Case {
    const char* name;
    size_t bytes;
  };
  // The small body can arrive in one go, while the large one still has data coming when the write
  // fails; both must end in a single completion.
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
    EXPECT_FALSE(log.result->outcome.Ok());
    EXPECT_EQ(log.result->outcome.Message(),
              "Failed writing to /dev/full: No space left on device");
    EXPECT_EQ(log.result->outcome.Party(), "disk");
    // Ordinary reports are allowed before the failure is noticed, but a final one would claim a
    // whole file.
    for (const auto& p : log.progress) EXPECT_FALSE(p.final) << "a final report after a failure";
    EXPECT_EQ(client_.ActiveTransfers(), 0u);
  }
}

}  // namespace
}  // namespace velmora::net
