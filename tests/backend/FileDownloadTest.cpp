#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "backend/FileDownload.h"
#include "backend/WebRequestPump.h"
#include "engine/Runtime.h"
#include "engine/VirtualClock.h"
#include "support/FileText.h"
#include "support/FrameLoop.h"
#include "support/LogCapture.h"
#include "support/NetTestHelpers.h"
#include "support/TempDir.h"
#include "support/TestHttpServer.h"

namespace velmora::backend {
namespace {

using velmora::testing::ReadFileText;

namespace engine = velmora::engine;
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using velmora::testing::LogCapture;
using velmora::testing::PieceGate;
using velmora::testing::Reply;
using velmora::testing::RunFramesUntil;
using velmora::testing::TempDir;
using velmora::testing::TestHttpServer;

// Everything one download reported, with the frame and thread of each call.
struct Outcome {
  std::vector<float> progress;
  std::vector<unsigned long long> progressFrames;
  std::vector<std::pair<bool, std::string>> completions;  // Ok and message
  std::vector<std::string> parties;                       // of each failure
  bool progressAfterCompletion = false;
  bool offMainThread = false;
};

class FileDownloadTest : public ::testing::Test {
 protected:
  FileDownloadTest() {
    runtime.RegisterScene("Main", [](engine::Scene& scene) { scene.CreateObject("Holder"); });
    runtime.LoadScene("Main");
    clock.RunFrames(1);
  }

  void Start(const std::string& url, const fs::path& file, Outcome& outcome) {
    FileDownload::Start(
        url, file.string(),
        [this, &outcome](float percentage) {
          if (std::this_thread::get_id() != mainThread) outcome.offMainThread = true;
          if (!outcome.completions.empty()) outcome.progressAfterCompletion = true;
          outcome.progress.push_back(percentage);
          outcome.progressFrames.push_back(runtime.FrameCount());
        },
        [this, &outcome](const engine::Result& downloaded) {
          if (std::this_thread::get_id() != mainThread) outcome.offMainThread = true;
          outcome.completions.emplace_back(downloaded.Ok(), downloaded.Message());
          if (!downloaded) outcome.parties.push_back(downloaded.Party());
        },
        debug);
  }

  // Lets a gated body out piece by piece, each piece once the downloads fed
  // have reported the one before, so no two pieces can arrive together.
  void Feed(std::vector<std::pair<PieceGate*, const Outcome*>> downloads, size_t pieces) {
    for (size_t piece = 1; piece <= pieces; ++piece) {
      for (auto& [gate, outcome] : downloads) gate->Release();
      if (piece == pieces) break;  // the piece that completes a length is not reported
      ASSERT_TRUE(RunFramesUntil(clock, [&] {
        for (auto& [gate, outcome] : downloads) {
          if (outcome->progress.size() < piece) return false;
        }
        return true;
      }));
    }
  }

  // Runs frames until the download has completed, then a few more so that a
  // second completion would show.
  void RunToCompletion(const Outcome& outcome) {
    ASSERT_TRUE(RunFramesUntil(clock, [&] { return !outcome.completions.empty(); }));
    clock.RunFrames(5);
  }

  LogCapture log;
  TempDir data;
  engine::Runtime runtime{data.Path()};
  engine::VirtualClock clock{runtime};
  bool debug = false;
  TestHttpServer server;
  std::thread::id mainThread = std::this_thread::get_id();
};

struct Case {
  const char* name;
  Reply reply;
  size_t pieces;  // of a gated reply
  std::vector<float> progress;
  bool ok;
  // The completion text; nullopt for the client's own message for that failure.
  std::optional<std::string> message;
  std::string fileContent;
};

TEST_F(FileDownloadTest, ProgressAndCompletionFollowTheServersAnswer) {
  using Framing = Reply::Framing;
  const std::vector<Case> cases = {
      // Truncated whole percentages; the piece that completes the length is
      // not reported, the end of the body is.
      {"announced length",
       Reply().Body("abc").Gated(1, std::make_shared<PieceGate>()),
       3,
       {33, 66, 100},
       true,
       "",
       "abc"},
      {"no length header",
       Reply()
           .Body("abcdef")
           .Frame(Framing::CloseDelimited)
           .Gated(2, std::make_shared<PieceGate>()),
       3,
       {0, 0, 0, 100},
       true,
       "",
       "abcdef"},
      {"chunked",
       Reply().Body("abcdef").Frame(Framing::Chunked).Gated(3, std::make_shared<PieceGate>()),
       2,
       {0, 0, 100},
       true,
       "",
       "abcdef"},
      {"late answer", Reply().Body("late").Delay(200ms), 0, {100}, true, "", "late"},
      {"empty 200", Reply().Body(""), 0, {}, false, "Network error", ""},
      {"empty 200 without length",
       Reply().Body("").Frame(Framing::CloseDelimited),
       0,
       {},
       false,
       "Network error",
       ""},
      {"404 with a text",
       Reply().Status(404).Body("no such file"),
       0,
       {},
       false,
       "The requested URL returned error: 404",
       ""},
      {"500",
       Reply().Status(500).Body("broken"),
       0,
       {},
       false,
       "The requested URL returned error: 500",
       ""},
      {"cut short of its length",
       Reply().Body("abcde").Announce(10),
       0,
       {50},
       false,
       std::nullopt,
       "abcde"},
      {"chunked, broken off",
       Reply().Body("abc").Frame(Framing::Chunked).OmitLastChunk(),
       0,
       {0},
       false,
       std::nullopt,
       "abc"},
      // Only the whole file is a success.
      {"206 with half the file",
       Reply().Status(206).Body("abc").Header("Content-Range", "bytes 0-2/6"),
       0,
       {},
       false,
       std::nullopt,
       ""},
      {"conflicting lengths",
       Reply().Body("abcdef").Header("Content-Length", "3"),
       0,
       {},
       false,
       std::nullopt,
       ""},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string target = "/file" + std::to_string(n++);
    server.Route(target, c.reply);
    const fs::path file = data.Path() / (target.substr(1) + ".bin");
    Outcome outcome;

    Start(server.Url(target), file, outcome);
    EXPECT_TRUE(outcome.progress.empty() && outcome.completions.empty())
        << "a callback ran before DownloadFile returned";
    if (c.reply.gate) Feed({{c.reply.gate.get(), &outcome}}, c.pieces);
    RunToCompletion(outcome);

    EXPECT_EQ(outcome.progress, c.progress);
    ASSERT_EQ(outcome.completions.size(), 1u);
    EXPECT_EQ(outcome.completions[0].first, c.ok);
    if (c.message) {
      EXPECT_EQ(outcome.completions[0].second, *c.message);
    } else {
      EXPECT_NE(outcome.completions[0].second, "Network error");
      EXPECT_NE(outcome.completions[0].second, "Success");
      EXPECT_FALSE(outcome.completions[0].second.empty());
    }
    EXPECT_FALSE(outcome.progressAfterCompletion);
    EXPECT_FALSE(outcome.offMainThread);
    ASSERT_TRUE(fs::exists(file));
    EXPECT_EQ(ReadFileText(file), c.fileContent);
  }
}

TEST_F(FileDownloadTest, SlowServerIsReportedChunkByChunkWhileFramesGoOn) {
  auto gate = std::make_shared<PieceGate>();
  server.Route("/slow", Reply().Body(std::string(10'000, 'x')).Gated(500, gate));
  Outcome outcome;
  Start(server.Url("/slow"), data.Path() / "slow.bin", outcome);
  Feed({{gate.get(), &outcome}}, 20);
  RunToCompletion(outcome);

  std::vector<float> expected;
  for (int p = 5; p <= 100; p += 5) expected.push_back(static_cast<float>(p));
  EXPECT_EQ(outcome.progress, expected);
  EXPECT_EQ(outcome.completions, (std::vector<std::pair<bool, std::string>>{{true, ""}}));
  // The reports came in many different frames: the transfer never held a frame up.
  ASSERT_FALSE(outcome.progressFrames.empty());
  EXPECT_GT(outcome.progressFrames.back() - outcome.progressFrames.front(), 19u);
}

TEST_F(FileDownloadTest, MalformedUrlFailsTheCallItselfAndStartsNothing) {
  const std::vector<std::string> urls = {
      "",
      "not a url",
      "/build.zip",
      "ftp://127.0.0.1/build.zip",
      "file:///etc/passwd",
      "http://",
      "127.0.0.1/build.zip",
  };
  for (const auto& url : urls) {
    SCOPED_TRACE(url);
    const fs::path file = data.Path() / "never.bin";
    Outcome outcome;
    EXPECT_THROW(Start(url, file, outcome), std::invalid_argument);
    clock.RunFrames(5);
    EXPECT_TRUE(outcome.progress.empty());
    EXPECT_TRUE(outcome.completions.empty());
    EXPECT_FALSE(fs::exists(file));
  }
  EXPECT_EQ(server.RequestCount(), 0u);
}

TEST_F(FileDownloadTest, DebugFlagGatesTheUrlAndOutcomeLines) {
  server.Route("/ok", Reply().Body("ok"));
  server.Route("/empty", Reply().Body(""));
  struct DebugCase {
    bool debug;
    std::string target;
    std::vector<std::string> lines;
  };
  const std::vector<DebugCase> cases = {
      {true, "/ok", {"Url Show:- " + server.Url("/ok"), "Success In Download"}},
      {true, "/empty", {"Url Show:- " + server.Url("/empty"), "Error In Download"}},
      {true, "/missing", {"Url Show:- " + server.Url("/missing"), "Error In Download"}},
      {false, "/ok", {}},
      {false, "/missing", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target + (c.debug ? " with debug" : " without debug"));
    debug = c.debug;
    log.Sink().Clear();
    Outcome outcome;
    Start(server.Url(c.target), data.Path() / "debug.bin", outcome);
    RunToCompletion(outcome);
    EXPECT_EQ(log.Lines(), c.lines);
  }

  // The URL line is written before the URL is checked.
  debug = true;
  log.Sink().Clear();
  Outcome outcome;
  EXPECT_THROW(Start("nonsense", data.Path() / "x.bin", outcome), std::invalid_argument);
  EXPECT_EQ(log.Lines(), (std::vector<std::string>{"Url Show:- nonsense"}));
}

TEST_F(FileDownloadTest, SimultaneousDownloadsKeepTheirOwnCallbacks) {
  auto gate = std::make_shared<PieceGate>();
  server.Route("/one", Reply().Body(std::string(4000, '1')).Gated(1000, gate));
  server.Route("/two", Reply().Body("2").Frame(Reply::Framing::CloseDelimited));
  server.Route("/gone", Reply().Status(404));
  Outcome one;
  Outcome two;
  Outcome gone;
  Start(server.Url("/one"), data.Path() / "one.bin", one);
  Start(server.Url("/two"), data.Path() / "two.bin", two);
  Start(server.Url("/gone"), data.Path() / "gone.bin", gone);
  Feed({{gate.get(), &one}}, 4);
  ASSERT_TRUE(RunFramesUntil(clock, [&] {
    return !one.completions.empty() && !two.completions.empty() && !gone.completions.empty();
  }));
  clock.RunFrames(5);

  EXPECT_EQ(one.progress, (std::vector<float>{25, 50, 75, 100}));
  EXPECT_EQ(two.progress, (std::vector<float>{0, 100}));
  EXPECT_TRUE(gone.progress.empty());
  EXPECT_EQ(one.completions, (std::vector<std::pair<bool, std::string>>{{true, ""}}));
  EXPECT_EQ(two.completions, (std::vector<std::pair<bool, std::string>>{{true, ""}}));
  ASSERT_EQ(gone.completions.size(), 1u);
  EXPECT_FALSE(gone.completions[0].first);
  EXPECT_EQ(ReadFileText(data.Path() / "one.bin"), std::string(4000, '1'));
  EXPECT_EQ(ReadFileText(data.Path() / "two.bin"), "2");
}

// One download's progress callback throws: it is logged, and both downloads
// still complete exactly once.
TEST_F(FileDownloadTest, AThrowingCallbackIsLoggedAndEveryDownloadStillCompletes) {
  auto firstGate = std::make_shared<PieceGate>();
  auto secondGate = std::make_shared<PieceGate>();
  server.Route("/first", Reply().Body(std::string(4000, 'f')).Gated(1000, firstGate));
  server.Route("/second", Reply().Body(std::string(4000, 's')).Gated(1000, secondGate));
  Outcome first;
  Outcome second;
  FileDownload::Start(
      server.Url("/first"), (data.Path() / "first.bin").string(),
      [&](float percentage) {
        first.progress.push_back(percentage);
        throw std::runtime_error("the splash went away");
      },
      [&](const engine::Result& downloaded) {
        first.completions.emplace_back(downloaded.Ok(), downloaded.Message());
      },
      false);
  Start(server.Url("/second"), data.Path() / "second.bin", second);
  Feed({{firstGate.get(), &first}, {secondGate.get(), &second}}, 4);
  ASSERT_TRUE(RunFramesUntil(
      clock, [&] { return !first.completions.empty() && !second.completions.empty(); }));
  clock.RunFrames(5);
  EXPECT_EQ(first.progress, (std::vector<float>{25, 50, 75, 100}));
  EXPECT_EQ(first.completions, (std::vector<std::pair<bool, std::string>>{{true, ""}}));
  EXPECT_EQ(second.completions, (std::vector<std::pair<bool, std::string>>{{true, ""}}));
  EXPECT_EQ(log.Sink().Count("A download's progress callback failed: the splash went away"), 4u);
  EXPECT_EQ(WebRequestPump::Client().ActiveTransfers(), 0u);
}

TEST_F(FileDownloadTest, UnwritableLocationFailsThroughTheCompletionCallback) {
  server.Route("/file", Reply().Body("content"));
  const fs::path file = data.Path() / "no-such-folder" / "file.bin";
  Outcome outcome;
  Start(server.Url("/file"), file, outcome);  // does not throw: the transfer started
  RunToCompletion(outcome);

  EXPECT_TRUE(outcome.progress.empty());
  ASSERT_EQ(outcome.completions.size(), 1u);
  EXPECT_FALSE(outcome.completions[0].first);
  EXPECT_NE(outcome.completions[0].second.find(file.string()), std::string::npos)
      << outcome.completions[0].second;
  EXPECT_EQ(outcome.parties, std::vector<std::string>{"disk"});
  EXPECT_FALSE(fs::exists(file));
}

TEST_F(FileDownloadTest, RefusedConnectionFailsWithTheClientsMessage) {
  velmora::testing::RefusingPort refusing;
  Outcome outcome;
  Start(refusing.Url("/build.zip"), data.Path() / "refused.bin", outcome);
  RunToCompletion(outcome);
  EXPECT_TRUE(outcome.progress.empty());
  ASSERT_EQ(outcome.completions.size(), 1u);
  EXPECT_FALSE(outcome.completions[0].first);
  EXPECT_NE(outcome.completions[0].second, "Network error");
  EXPECT_FALSE(outcome.completions[0].second.empty());
}

TEST_F(FileDownloadTest, ReplacesAnExistingFile) {
  const fs::path file = data.Path() / "build.zip";
  std::ofstream(file, std::ios::binary) << std::string(5000, 'o');
  server.Route("/build.zip", Reply().Body("new"));
  Outcome outcome;
  Start(server.Url("/build.zip"), file, outcome);
  RunToCompletion(outcome);
  EXPECT_EQ(outcome.completions, (std::vector<std::pair<bool, std::string>>{{true, ""}}));
  EXPECT_EQ(ReadFileText(file), "new");
}

}  // namespace
}  // namespace velmora::backend
