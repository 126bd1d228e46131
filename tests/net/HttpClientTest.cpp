#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "net/DownloadFileWriter.h"
#include "net/HttpClient.h"
#include "net/NetTestHelpers.h"
#include "support/FileText.h"
#include "support/TempDir.h"
#include "support/TestHttpServer.h"

namespace velmora::net {
namespace {

using velmora::testing::ReadFileText;

using testing::IsOpenHere;
using testing::PatternBytes;
using testing::PollUntil;
using testing::RefusingPort;
using testing::Reply;
using testing::TempDir;
using testing::TestHttpServer;
using testing::ThreadsNamed;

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
  RequestParams params;
  params.url = server_.Url("/hello");
  params.headers = {{"X-Second", "2"}, {"accept", "*/*"}, {"Authorization", "Bearer t"}};
  bool called = false;
  auto request = client_.Send(params, [&](WebRequest& r) {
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
  RequestParams params;
  params.method = "POST";
  params.url = server_.Url("/post");
  params.headers = {{"Content-Type", "application/json"}};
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
  EXPECT_NE(request->Error().find("onnect"), std::string::npos) << request->Error();
}

TEST_F(HttpClientTest, RedirectsAreFollowedOnlyToHttp) {
  server_.Route("/moved", Reply().Status(302).Header("Location", "/target"));
  server_.Route("/target", Reply().Body("arrived"));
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
  server_.Route("/never", Reply().Delay(std::chrono::milliseconds(20000)));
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
  params.headers = {{"Authorization", "t\r\nX-Injected: 1"}};
  EXPECT_THROW(client_.Send(params), std::invalid_argument);
  EXPECT_THROW(client_.Download("ftp://h/f", dir_.Path() / "f", {}, {}), std::invalid_argument);
  EXPECT_EQ(client_.ActiveTransfers(), 0u);
  EXPECT_EQ(server_.RequestCount(), 0u);
}

TEST_F(HttpClientTest, AbortedRequestNeverCallsBack) {
  server_.Route("/slow", Reply().Body("late").Delay(std::chrono::milliseconds(300)));
  RequestParams params;
  params.url = server_.Url("/slow");
  bool called = false;
  auto request = client_.Send(params, [&](WebRequest&) { called = true; });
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
  EXPECT_EQ(ReadFileText(dir_.Path() / "out.bin"), body);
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
  EXPECT_EQ(ReadFileText(dir_.Path() / "missing.bin"), "");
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
  EXPECT_EQ(ReadFileText(file), "new");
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
    RequestParams params;
    params.url = server_.Url("/wait");
    request = local.Send(params, [&](WebRequest&) { called = true; });
    local.Poll();
  }
  EXPECT_EQ(request->Result(), RequestResult::Aborted);
  EXPECT_FALSE(called);
}

TEST_F(HttpClientTest, AFailedWriteGivesExactlyOneFailedCompletionAndNoFinalReport) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
  struct Case {
    const char* name;
    size_t bytes;
  };
  const Case cases[] = {
      {"found when the file closes", 100},
      {"found while the body arrives", 24 << 20},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string target = "/body-" + std::to_string(c.bytes);
    server_.Route(target, Reply().Body(PatternBytes(c.bytes)));
    DownloadLog log;
    StartDownload(server_.Url(target), "/dev/full", log);
    ASSERT_TRUE(Run([&] { return log.doneCalls > 0; }));
    PollUntil(
        client_, [] { return false; }, std::chrono::seconds(1));
    EXPECT_EQ(log.doneCalls, 1);
    EXPECT_FALSE(log.result->ok);
    EXPECT_EQ(log.result->error, "Failed writing to /dev/full: No space left on device");
    for (const auto& p : log.progress) EXPECT_FALSE(p.final) << "a final report after a failure";
    EXPECT_EQ(client_.ActiveTransfers(), 0u);
  }
}

// Blocks a signal on this thread (and on the threads it starts) for its lifetime.
class BlockedSignal {
 public:
  explicit BlockedSignal(int signal) {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal);
    pthread_sigmask(SIG_BLOCK, &set, &previous_);
  }
  ~BlockedSignal() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
  BlockedSignal(const BlockedSignal&) = delete;
  BlockedSignal& operator=(const BlockedSignal&) = delete;

 private:
  sigset_t previous_;
};

// Reads a FIFO on a thread of its own from Start() on, or once `patience` has
// passed, so a client that wrongly waits for the file inside Poll() fails the
// test instead of hanging it. Destroying it closes the read end, which also
// frees a writer blocked on it.
class FifoDrain {
 public:
  FifoDrain(int fd, std::chrono::seconds patience)
      : fd_(fd), thread_([this, patience] { Run(patience); }) {}
  ~FifoDrain() {
    stop_ = true;
    Start();
    if (thread_.joinable()) thread_.join();
    ::close(fd_);
  }
  FifoDrain(const FifoDrain&) = delete;
  FifoDrain& operator=(const FifoDrain&) = delete;

  void Start() {
    {
      std::lock_guard lock(mutex_);
      started_ = true;
    }
    wake_.notify_one();
  }
  // Waits for the writer to close the file; everything read.
  const std::string& Join() {
    if (thread_.joinable()) thread_.join();
    return received_;
  }

 private:
  void Run(std::chrono::seconds patience) {
    {
      std::unique_lock lock(mutex_);
      wake_.wait_for(lock, patience, [this] { return started_; });
    }
    std::vector<char> buffer(256 * 1024);
    while (!stop_) {
      pollfd ready{fd_, POLLIN, 0};
      if (::poll(&ready, 1, 50) <= 0) continue;
      const ssize_t n = ::read(fd_, buffer.data(), buffer.size());
      if (n == 0) return;  // the writer closed the file
      if (n > 0) received_.append(buffer.data(), static_cast<size_t>(n));
    }
  }

  int fd_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::condition_variable wake_;
  bool started_ = false;
  std::string received_;
  std::thread thread_;
};

TEST_F(HttpClientTest, ABodyFarLargerThanTheWritersQueueArrivesWholeAndInOrderPastAStalledFile) {
  constexpr size_t kLimit = DownloadFileWriter::kQueueLimitBytes;
  constexpr size_t kBlock = DownloadFileWriter::kBlockBytes;
  // A failed check closes the read end; the writer then gets EPIPE, not a signal.
  BlockedSignal noBrokenPipeSignal(SIGPIPE);
  const std::string body = PatternBytes(6 * kLimit);
  server_.Route("/big", Reply().Body(body));
  const auto fifo = dir_.Path() / "stalled";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // A reader is there (so the download can open the FIFO) but reads nothing yet.
  FifoDrain drain(::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC),
                  std::chrono::seconds(20));
  DownloadLog log;
  StartDownload(server_.Url("/big"), fifo, log);
  const auto received = [&] { return log.progress.empty() ? 0 : log.progress.back().received; };
  ASSERT_TRUE(Run([&] { return received() >= kLimit; }));
  // However long the file stalls, the client takes little more than the writer's queue.
  const auto stallEnds = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  Run([&] { return std::chrono::steady_clock::now() >= stallEnds; });
  EXPECT_LE(received(), kLimit + 2 * kBlock + (1 << 20));
  EXPECT_EQ(log.doneCalls, 0);
  drain.Start();
  ASSERT_TRUE(Run([&] { return log.doneCalls > 0; }));
  ASSERT_TRUE(log.result->ok) << log.result->error;
  EXPECT_EQ(log.result->received, body.size());
  EXPECT_TRUE(log.progress.back().final);
  for (size_t i = 1; i < log.progress.size(); ++i) {
    EXPECT_GT(log.progress[i].received, log.progress[i - 1].received);
  }
  const std::string& written = drain.Join();
  EXPECT_EQ(written.size(), body.size());
  EXPECT_TRUE(written == body) << "the file differs from the body";
  EXPECT_FALSE(log.outsidePoll);
}

TEST_F(HttpClientTest, EndingADownloadMidTransferEndsItsWriterAndClosesTheFile) {
  server_.Route("/long",
                Reply().Body(PatternBytes(4 << 20)).Drip(64 * 1024, std::chrono::milliseconds(20)));
  enum class Ending { AbortBetweenPolls, AbortFromItsProgressReport, DestroyTheClient };
  const size_t writersBefore = ThreadsNamed(DownloadFileWriter::kThreadName);
  for (const Ending ending :
       {Ending::AbortBetweenPolls, Ending::AbortFromItsProgressReport, Ending::DestroyTheClient}) {
    SCOPED_TRACE(static_cast<int>(ending));
    const auto file = dir_.Path() / ("ended-" + std::to_string(static_cast<int>(ending)));
    auto local = std::make_unique<HttpClient>();
    HttpClient::TransferId id = 0;
    DownloadLog log;
    bool ended = false;
    bool calledAfterEnd = false;
    size_t writersLeft = 0;
    bool fileLeftOpen = true;
    const auto end = [&] {
      if (ending == Ending::DestroyTheClient) {
        local.reset();
      } else {
        local->Abort(id);
      }
      ended = true;
      writersLeft = ThreadsNamed(DownloadFileWriter::kThreadName);
      fileLeftOpen = IsOpenHere(file);
    };
    id = local->Download(
        server_.Url("/long"), file,
        [&](const DownloadProgress& p) {
          if (ended) calledAfterEnd = true;
          log.progress.push_back(p);
          if (ending == Ending::AbortFromItsProgressReport && !ended) {
            EXPECT_EQ(ThreadsNamed(DownloadFileWriter::kThreadName), writersBefore + 1);
            end();
          }
        },
        [&](const DownloadResult& r) {
          if (ended) calledAfterEnd = true;
          log.result = r;
          ++log.doneCalls;
        });
    ASSERT_TRUE(PollUntil(*local, [&] { return !log.progress.empty(); }));
    if (!ended) {
      EXPECT_EQ(ThreadsNamed(DownloadFileWriter::kThreadName), writersBefore + 1);
      EXPECT_TRUE(IsOpenHere(file));
      end();
    }
    EXPECT_EQ(writersLeft, writersBefore) << "the writer thread outlived its download";
    EXPECT_FALSE(fileLeftOpen);
    if (local) {
      PollUntil(
          *local, [] { return false; }, std::chrono::seconds(1));
      EXPECT_EQ(local->ActiveTransfers(), 0u);
    }
    EXPECT_FALSE(calledAfterEnd);
    EXPECT_EQ(log.doneCalls, 0);
  }
}

TEST_F(HttpClientTest, ASpentBudgetStillMovesEveryDownloadOnInEachPoll) {
  HttpClient starved(std::chrono::microseconds(0));
  const std::string bodies[] = {PatternBytes(1 << 20, 1), PatternBytes(3 << 20, 2),
                                PatternBytes(2 << 20, 3)};
  DownloadLog logs[3];
  for (size_t i = 0; i < 3; ++i) {
    const std::string target = "/part" + std::to_string(i);
    server_.Route(target, Reply().Body(bodies[i]));
    starved.Download(
        server_.Url(target), dir_.Path() / target.substr(1),
        [&, i](const DownloadProgress& p) { logs[i].progress.push_back(p); },
        [&, i](const DownloadResult& r) {
          logs[i].result = r;
          ++logs[i].doneCalls;
        });
  }
  ASSERT_TRUE(PollUntil(
      starved, [&] { return logs[0].doneCalls + logs[1].doneCalls + logs[2].doneCalls == 3; }));
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(logs[i].result->ok) << logs[i].result->error;
    EXPECT_EQ(logs[i].result->received, bodies[i].size());
    EXPECT_TRUE(ReadFileText(dir_.Path() / ("part" + std::to_string(i))) == bodies[i]);
  }
}

}  // namespace
}  // namespace velmora::net
