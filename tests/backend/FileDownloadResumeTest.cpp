// FileDownload with a kept part: what a cut-off download leaves for the
// retry of the same URL, and what removes it.

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "backend/FileDownload.h"
#include "engine/Runtime.h"
#include "engine/VirtualClock.h"
#include "support/FileText.h"
#include "support/FrameLoop.h"
#include "support/LogCapture.h"
#include "support/NetTestHelpers.h"
#include "support/TempDir.h"
#include "support/TestHttpServer.h"
#include "text/Sha256.h"

namespace velmora::backend {
namespace {

namespace engine = velmora::engine;
namespace fs = std::filesystem;
using velmora::testing::RangedReply;
using velmora::testing::ReadFileText;
using velmora::testing::RecordedRequest;
using velmora::testing::RunFramesUntil;

class FileDownloadResumeTest : public ::testing::Test {
 protected:
  FileDownloadResumeTest() {
    runtime.RegisterScene("Main", [](engine::Scene& scene) { scene.CreateObject("Holder"); });
    runtime.LoadScene("Main");
    clock.RunFrames(1);
    Serve("/a", body, "\"a1\"");
  }

  // Serves `content` at `target` under `validator`; the next answer is cut
  // after `cutNext` bytes when set.
  void Serve(const std::string& target, std::string content, std::string validator) {
    server.Route(target, [this, content, validator](const RecordedRequest& request) {
      std::optional<size_t> cut;
      {
        std::lock_guard lock(mutex);
        cut = std::exchange(cutNext, std::nullopt);
      }
      return RangedReply(request, content, validator, cut);
    });
  }
  void CutNextAfter(size_t bytes) {
    std::lock_guard lock(mutex);
    cutNext = bytes;
  }

  struct Outcome {
    std::vector<float> progress;
    std::optional<engine::Result> result;
  };
  Outcome Download(const std::string& target, std::string sha256 = "") {
    Outcome outcome;
    FileDownload::Options options;
    options.keepIn = parts;
    options.slot = "bundle";
    options.expectedSha256 = std::move(sha256);
    FileDownload::Start(
        server.Url(target), file.string(),
        [&outcome](float percentage) { outcome.progress.push_back(percentage); },
        [&outcome](const engine::Result& result) { outcome.result = result; }, false,
        std::move(options));
    EXPECT_TRUE(RunFramesUntil(clock, [&] { return outcome.result.has_value(); }));
    return outcome;
  }
  fs::path Part() const { return parts / "bundle.part"; }
  fs::path Record() const { return parts / "bundle.json"; }

  velmora::testing::LogCapture log;
  velmora::testing::TempDir data;
  engine::Runtime runtime{data.Path()};
  engine::VirtualClock clock{runtime};
  velmora::testing::TestHttpServer server;
  const std::string body = velmora::testing::PatternBytes(300000, 3);
  const fs::path parts = data.Path() / ".update-state" / "partial-downloads";
  const fs::path file = data.Path() / "build.zip";
  std::mutex mutex;
  std::optional<size_t> cutNext;
};

TEST_F(FileDownloadResumeTest, TheRetryOfACutOffDownloadFetchesOnlyTheRest) {
  const size_t cut = body.size() * 6 / 10;
  CutNextAfter(cut);
  const Outcome first = Download("/a");
  ASSERT_FALSE(first.result->Ok());
  EXPECT_FALSE(fs::exists(file)) << "nothing half-downloaded where the file goes";
  EXPECT_EQ(ReadFileText(Part()), body.substr(0, cut));
  EXPECT_TRUE(fs::exists(Record()));
  EXPECT_EQ(fs::status(parts).permissions() & fs::perms::all, fs::perms::owner_all);

  const size_t sentBefore = server.BodyBytesSent();
  const Outcome retry = Download("/a", text::Sha256::Of(body));
  ASSERT_TRUE(retry.result->Ok()) << *retry.result;
  EXPECT_EQ(server.BodyBytesSent() - sentBefore, body.size() - cut);
  EXPECT_EQ(ReadFileText(file), body) << "byte for byte what a fresh download gives";
  EXPECT_FALSE(fs::exists(Part()));
  EXPECT_FALSE(fs::exists(Record()));
  ASSERT_FALSE(retry.progress.empty());
  EXPECT_GE(retry.progress.front(), 60.0f) << "progress resumes where the part ends";
}

TEST_F(FileDownloadResumeTest, APartKeptForAnotherUrlIsRemovedAndTheNewOneStartsFromZero) {
  Serve("/b", body, "\"b1\"");
  CutNextAfter(1000);
  ASSERT_FALSE(Download("/a").result->Ok());
  ASSERT_TRUE(fs::exists(Part()));
  const Outcome other = Download("/b");
  ASSERT_TRUE(other.result->Ok()) << *other.result;
  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].target, "/b");
  EXPECT_FALSE(requests[1].Header("Range"));
  EXPECT_EQ(ReadFileText(file), body);
  EXPECT_FALSE(fs::exists(Part()));
}

TEST_F(FileDownloadResumeTest, AFileThatDoesNotMatchItsHashIsRemovedAndNeverResumedFrom) {
  const size_t cut = body.size() / 2;
  CutNextAfter(cut);
  ASSERT_FALSE(Download("/a").result->Ok());
  const Outcome checked = Download("/a", text::Sha256::Of("another archive"));
  ASSERT_FALSE(checked.result->Ok());
  EXPECT_EQ(checked.result->Message(), "The downloaded archive did not match its checksum.");
  EXPECT_FALSE(fs::exists(file));
  EXPECT_FALSE(fs::exists(Part()));
  EXPECT_FALSE(fs::exists(Record()));
  // The next attempt asks for the whole file.
  ASSERT_TRUE(Download("/a").result->Ok());
  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_TRUE(requests[1].Header("Range"));
  EXPECT_FALSE(requests[2].Header("Range"));
  EXPECT_EQ(ReadFileText(file), body);
}

TEST_F(FileDownloadResumeTest, AResumeTheServerRefusesStartsAgainFromZeroInTheSameCall) {
  const size_t cut = body.size() * 6 / 10;
  CutNextAfter(cut);
  ASSERT_FALSE(Download("/a").result->Ok());
  // The same URL and validator now name a file shorter than the kept part: 416.
  const std::string shorter = body.substr(0, cut / 2);
  Serve("/a", shorter, "\"a1\"");
  const Outcome retry = Download("/a", text::Sha256::Of(shorter));
  ASSERT_TRUE(retry.result->Ok()) << *retry.result;
  EXPECT_EQ(ReadFileText(file), shorter);
  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_TRUE(requests[1].Header("Range"));
  EXPECT_FALSE(requests[2].Header("Range"));
}

}  // namespace
}  // namespace velmora::backend
