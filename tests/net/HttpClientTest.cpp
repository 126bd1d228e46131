#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "net/HttpClient.h"
#include "net/NetTestHelpers.h"
#include "support/TempDir.h"
#include "support/TestHttpServer.h"

namespace velmora::net {
namespace {

using testing::PollUntil;
using testing::RefusingPort;
using testing::Reply;
using testing::TempDir;
using testing::TestHttpServer;

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Records every download event and whether it arrived inside Poll().
struct DownloadLog {
  std::vector<DownloadProgress> progress;
  std::optional<DownloadResult> result;
  int doneCalls = 0;
  bool outsidePoll = false;
};

class HttpClientTest : public ::testing::Test {
 protected:
  // Polls with a marker so callbacks can tell whether they run inside Poll().
  bool Run(const std::function<bool()>& done) {
    return PollUntil(probe_, [&] {
      inPoll_ = true;
      client_.Poll();
      inPoll_ = false;
      return done();
    });
  }

  HttpClient::TransferId StartDownload(const std::string& url, const std::filesystem::path& file,
                                       DownloadLog& log) {
    return client_.Download(
        url, file,
        [this, &log](const DownloadProgress& p) {
          if (!inPoll_) log.outsidePoll = true;
          log.progress.push_back(p);
        },
        [this, &log](const DownloadResult& r) {
          if (!inPoll_) log.outsidePoll = true;
          log.result = r;
          ++log.doneCalls;
        });
  }

  TestHttpServer server_;
  TempDir dir_;
  HttpClient client_;
  HttpClient probe_;  // polled by PollUntil; holds nothing
  bool inPoll_ = false;
};

TEST_F(HttpClientTest, GetReturnsStatusBodyAndSendsHeadersInOrder) {
  server_.Route("/hello", Reply().Body("hi there"));
  RequestSpec spec;
  spec.url = server_.Url("/hello");
  spec.headers = {{"X-Second", "2"}, {"accept", "*/*"}, {"Authorization", "Bearer t"}};
  bool called = false;
  auto request = client_.Send(spec, [&](WebRequest& r) {
    called = true;
    EXPECT_TRUE(inPoll_);
    EXPECT_TRUE(r.IsDone());
  });
  EXPECT_FALSE(request->IsDone());
  ASSERT_TRUE(Run([&] { return called; }));
  EXPECT_EQ(request->Result(), RequestResult::Success);
  EXPECT_EQ(request->Status(), 200);
  EXPECT_EQ(request->Body(), "hi there");
  EXPECT_EQ(request->Error(), "");
  auto received = server_.Requests().at(0);
  EXPECT_EQ(received.method, "GET");
  EXPECT_LT(received.HeaderIndex("X-Second"), received.HeaderIndex("accept"));
  EXPECT_LT(received.HeaderIndex("accept"), received.HeaderIndex("Authorization"));
  EXPECT_EQ(received.Header("Authorization"), "Bearer t");
  EXPECT_EQ(client_.ActiveTransfers(), 0u);
}

TEST_F(HttpClientTest, PostSendsTheRawBodyWithoutWaitingForContinue) {
  server_.Route("/post", Reply().Status(201).Body("made"));
  RequestSpec spec;
  spec.method = "POST";
  spec.url = server_.Url("/post");
  spec.headers = {{"Content-Type", "application/json"}};
  spec.body = std::string(5000, 'x') + "{\"a\":\"b\"}";
  auto request = client_.Send(spec);
  ASSERT_TRUE(Run([&] { return request->IsDone(); }));
  EXPECT_EQ(request->Result(), RequestResult::Success);
  auto received = server_.Requests().at(0);
  EXPECT_EQ(received.method, "POST");
  EXPECT_EQ(received.body, *spec.body);
  EXPECT_EQ(received.Header("Content-Type"), "application/json");
  EXPECT_FALSE(received.Header("Expect").has_value());
}

TEST_F(HttpClientTest, ErrorStatusIsAProtocolErrorThatKeepsTheBody) {
  server_.Route("/boom", Reply().Status(500).Body("broken"));
  RequestSpec spec;
  spec.url = server_.Url("/boom");
  auto request = client_.Send(spec);
  ASSERT_TRUE(Run([&] { return request->IsDone(); }));
  EXPECT_EQ(request->Result(), RequestResult::ProtocolError);
  EXPECT_EQ(request->Status(), 500);
  EXPECT_EQ(request->Body(), "broken");
  EXPECT_EQ(request->Error(), "The requested URL returned error: 500");
}

TEST_F(HttpClientTest, RefusedConnectionIsAConnectionErrorWithCurlsText) {
  RefusingPort refusing;
  RequestSpec spec;
  spec.url = refusing.Url("/x");
  auto request = client_.Send(spec);
  ASSERT_TRUE(Run([&] { return request->IsDone(); }));
  EXPECT_EQ(request->Result(), RequestResult::ConnectionError);
  EXPECT_EQ(request->Status(), 0);
  EXPECT_NE(request->Error().find("onnect"), std::string::npos) << request->Error();
}

TEST_F(HttpClientTest, RedirectsAreFollowedOnlyToHttp) {
  server_.Route("/moved", Reply().Status(302).Header("Location", "/target"));
  server_.Route("/target", Reply().Body("arrived"));
  server_.Route("/to-file", Reply().Status(302).Header("Location", "file:///etc/passwd"));
  RequestSpec spec;
  spec.url = server_.Url("/moved");
  auto followed = client_.Send(spec);
  spec.url = server_.Url("/to-file");
  auto refused = client_.Send(spec);
  ASSERT_TRUE(Run([&] { return followed->IsDone() && refused->IsDone(); }));
  EXPECT_EQ(followed->Body(), "arrived");
  EXPECT_EQ(refused->Result(), RequestResult::ConnectionError) << refused->Body();
}

TEST_F(HttpClientTest, TimeOutEndsARequestThatNeverAnswers) {
  server_.Route("/never", Reply().Delay(std::chrono::milliseconds(20000)));
  RequestSpec spec;
  spec.url = server_.Url("/never");
  spec.timeoutSeconds = 1;
  auto request = client_.Send(spec);
  ASSERT_TRUE(Run([&] { return request->IsDone(); }));
  EXPECT_EQ(request->Result(), RequestResult::ConnectionError);
  EXPECT_FALSE(request->Error().empty());
}

TEST_F(HttpClientTest, RejectsMalformedUrlsAndHeaderLineBreaksBeforeSending) {
  RequestSpec spec;
  spec.url = "no-scheme/path";
  EXPECT_THROW(client_.Send(spec), std::invalid_argument);
  spec.url = server_.Url("/x");
  spec.headers = {{"Authorization", "t\r\nX-Injected: 1"}};
  EXPECT_THROW(client_.Send(spec), std::invalid_argument);
  EXPECT_THROW(client_.Download("ftp://h/f", dir_.Path() / "f", {}, {}), std::invalid_argument);
  EXPECT_EQ(client_.ActiveTransfers(), 0u);
  EXPECT_EQ(server_.RequestCount(), 0u);
}

TEST_F(HttpClientTest, AbortedRequestNeverCallsBack) {
  server_.Route("/slow", Reply().Body("late").Delay(std::chrono::milliseconds(300)));
  RequestSpec spec;
  spec.url = server_.Url("/slow");
  bool called = false;
  auto request = client_.Send(spec, [&](WebRequest&) { called = true; });
  Run([&] { return server_.RequestCount() == 1; });
  client_.Abort(*request);
  EXPECT_EQ(request->Result(), RequestResult::Aborted);
  PollUntil(
      client_, [] { return false; }, std::chrono::seconds(1));
  EXPECT_FALSE(called);
  EXPECT_EQ(client_.ActiveTransfers(), 0u);
}

TEST_F(HttpClientTest, DownloadWithLengthSkipsTheChunkThatCompletesItThenReportsFinal) {
  const std::string body(10000, 'a');
  server_.Route("/file", Reply().Body(body).Drip(2500, std::chrono::milliseconds(30)));
  DownloadLog log;
  StartDownload(server_.Url("/file"), dir_.Path() / "out.bin", log);
  ASSERT_TRUE(Run([&] { return log.doneCalls > 0; }));
  ASSERT_TRUE(log.result->ok) << log.result->error;
  EXPECT_EQ(log.result->received, 10000u);
  EXPECT_EQ(log.result->announced, 10000u);
  ASSERT_GE(log.progress.size(), 2u);
  for (size_t i = 0; i + 1 < log.progress.size(); ++i) {
    EXPECT_FALSE(log.progress[i].final);
    EXPECT_LT(log.progress[i].received, 10000u) << "the completing chunk is not reported";
    if (i > 0) {
      EXPECT_GT(log.progress[i].received, log.progress[i - 1].received);
    }
  }
  EXPECT_TRUE(log.progress.back().final);
  EXPECT_EQ(log.progress.back().received, 10000u);
  EXPECT_FALSE(log.outsidePoll);
  EXPECT_EQ(ReadFile(dir_.Path() / "out.bin"), body);
}

TEST_F(HttpClientTest, DownloadOutcomesByServerBehaviour) {
  struct Case {
    const char* name;
    Reply reply;
    bool ok;
    std::uint64_t received;
    bool lengthAnnounced;
    size_t finalReports;
  };
  const std::string body = "0123456789";
  const Case cases[] = {
      {"close-delimited", Reply().Body(body).Frame(Reply::Framing::CloseDelimited), true, 10, false,
       1},
      {"chunked", Reply().Body(body).Frame(Reply::Framing::Chunked).Drip(3, {}), true, 10, false,
       1},
      {"empty", Reply(), true, 0, true, 0},
      {"cut-short", Reply().Body(body).Announce(20), false, 10, true, 0},
      {"chunked-broken-off", Reply().Body(body).Frame(Reply::Framing::Chunked).OmitLastChunk(),
       false, 10, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string target = std::string("/") + c.name;
    server_.Route(target, c.reply);
    DownloadLog log;
    StartDownload(server_.Url(target), dir_.Path() / c.name, log);
    ASSERT_TRUE(Run([&] { return log.doneCalls > 0; }));
    EXPECT_EQ(log.doneCalls, 1);
    EXPECT_EQ(log.result->ok, c.ok) << log.result->error;
    EXPECT_EQ(log.result->error.empty(), c.ok) << log.result->error;
    EXPECT_EQ(log.result->received, c.received);
    EXPECT_EQ(log.result->announced.has_value(), c.lengthAnnounced);
    size_t finals = 0;
    for (const auto& p : log.progress) {
      finals += p.final ? 1 : 0;
      EXPECT_GT(p.received, 0u) << "no report before the first byte";
    }
    EXPECT_EQ(finals, c.finalReports);
    EXPECT_TRUE(std::filesystem::exists(dir_.Path() / c.name));
  }
}

TEST_F(HttpClientTest, DownloadOfAnErrorStatusFailsWithCurlsMessageAndWritesNoBody) {
  DownloadLog log;
  StartDownload(server_.Url("/missing"), dir_.Path() / "missing.bin", log);
  ASSERT_TRUE(Run([&] { return log.doneCalls > 0; }));
  EXPECT_FALSE(log.result->ok);
  EXPECT_EQ(log.result->error, "The requested URL returned error: 404");
  EXPECT_TRUE(log.progress.empty());
  EXPECT_EQ(ReadFile(dir_.Path() / "missing.bin"), "");
}

TEST_F(HttpClientTest, UnwritableTargetFailsInALaterPollNotDuringTheCall) {
  DownloadLog log;
  StartDownload(server_.Url("/x"), dir_.Path() / "no-such-dir" / "f.bin", log);
  EXPECT_EQ(log.doneCalls, 0);
  ASSERT_TRUE(Run([&] { return log.doneCalls > 0; }));
  EXPECT_FALSE(log.result->ok);
  EXPECT_NE(log.result->error.find("no-such-dir"), std::string::npos) << log.result->error;
  EXPECT_EQ(server_.RequestCount(), 0u);
  EXPECT_FALSE(log.outsidePoll);
}

TEST_F(HttpClientTest, DownloadReplacesAnExistingFile) {
  const auto file = dir_.Path() / "same.bin";
  { std::ofstream(file) << "an older and much longer content"; }
  server_.Route("/new", Reply().Body("new"));
  DownloadLog log;
  StartDownload(server_.Url("/new"), file, log);
  ASSERT_TRUE(Run([&] { return log.doneCalls > 0; }));
  EXPECT_TRUE(log.result->ok);
  EXPECT_EQ(ReadFile(file), "new");
}

TEST_F(HttpClientTest, AbortFromAProgressCallbackStopsEveryLaterCallback) {
  server_.Route("/drip",
                Reply().Body(std::string(4000, 'd')).Drip(500, std::chrono::milliseconds(20)));
  int reports = 0;
  bool done = false;
  HttpClient::TransferId id = 0;
  id = client_.Download(
      server_.Url("/drip"), dir_.Path() / "drip.bin",
      [&](const DownloadProgress&) {
        ++reports;
        client_.Abort(id);
      },
      [&](const DownloadResult&) { done = true; });
  ASSERT_TRUE(Run([&] { return reports > 0; }));
  PollUntil(
      client_, [] { return false; },
      std::chrono::milliseconds(500) < std::chrono::seconds(1) ? std::chrono::seconds(1)
                                                               : std::chrono::seconds(1));
  EXPECT_EQ(reports, 1);
  EXPECT_FALSE(done);
  EXPECT_EQ(client_.ActiveTransfers(), 0u);
}

TEST_F(HttpClientTest, DestroyingTheClientMarksUnfinishedRequestsAborted) {
  server_.Route("/wait", Reply().Delay(std::chrono::milliseconds(2000)));
  std::shared_ptr<WebRequest> request;
  bool called = false;
  {
    HttpClient local;
    RequestSpec spec;
    spec.url = server_.Url("/wait");
    request = local.Send(spec, [&](WebRequest&) { called = true; });
    local.Poll();
  }
  EXPECT_EQ(request->Result(), RequestResult::Aborted);
  EXPECT_FALSE(called);
}

}  // namespace
}  // namespace velmora::net
