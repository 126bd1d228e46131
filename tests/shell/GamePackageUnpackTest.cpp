// The game's unpack runs beside the frames: what the main thread does while
// it runs, and what an unpack that outlives its page host leaves behind.
#include <gtest/gtest.h>

#include <algorithm>

#include "engine/FrameHookHandle.h"
#include "shell/GamePackageFlowFixture.h"
#include "support/HeldUnpack.h"

namespace velmora::shell::test {
namespace {

using velmora::testing::HeldUnpack;

size_t Count(const std::vector<std::string>& scripts, std::string_view prefix) {
  return std::count_if(scripts.begin(), scripts.end(),
                       [&](const std::string& s) { return s.starts_with(prefix); });
}

TEST_F(GamePackageFlowTest, TheFramesGoOnWhileAGameUnpacksAndTheAnswerFollowsIt) {
  HeldUnpack held;
  backend.Route("/ludo.zip", Reply().Body(GameArchive("ludo one")));
  Request("DownloadGame", "ludo", 1.0, backend.Url("/ludo.zip"));
  ASSERT_TRUE(RunFramesUntil(clock, [&] { return held.Entered(); }));
  EXPECT_FALSE(held.OnMainThread());

  // The main thread is free: frames run, posted work and timed calls with them.
  const auto frames = runtime.FrameCount();
  bool posted = false;
  runtime.Post([&] { posted = true; });
  clock.RunFrames(5);
  EXPECT_EQ(runtime.FrameCount(), frames + 5);
  EXPECT_TRUE(posted);
  // The request stays open meanwhile: another one gets no answer, as during the download.
  EXPECT_TRUE(manager->GameFlow().IsBusy());
  const size_t before = scripts().size();
  Request("CheckAvailability", "ludo", 1.0);
  Request("DownloadGame", "carrom", 1.0, backend.Url("/ludo.zip"));
  clock.RunFrames(2);
  EXPECT_EQ(scripts().size(), before);
  EXPECT_EQ(Count(scripts(), "_downloadCompleted("), 0u);
  EXPECT_TRUE(RecordedGames().empty());

  held.Release();
  WaitForAnswer();
  EXPECT_EQ(scripts().back(), "_downloadCompleted('" + PlayUrl("ludo", "1") + "')");
  EXPECT_EQ(Count(scripts(), "_downloadCompleted("), 1u);
  EXPECT_EQ(RecordedGames(), std::vector<std::string>{"ludo 1"});
  EXPECT_EQ(ReadFileText(data.Path() / "ludo" / "1" / "index.html"), "<title>ludo one</title>");
  // The next request is taken as before.
  Request("CheckAvailability", "ludo", 1.0);
  EXPECT_EQ(scripts().back(), "_downloadFlag('false','" + PlayUrl("ludo", "1") + "')");
}

TEST_F(GamePackageFlowTest, AnUnpackThatOutlivesItsDashboardIsDroppedAndTheNextInstallRecovers) {
  HeldUnpack held;
  backend.Route("/ludo.zip", Reply().Body(GameArchive("ludo one")));
  Request("DownloadGame", "ludo", 1.0, backend.Url("/ludo.zip"));
  ASSERT_TRUE(RunFramesUntil(clock, [&] { return held.Entered(); }));

  // The dashboard ends in the frame that lets the unpack go on: released
  // after that frame's posted work (a frame system), before its destruction
  // step, so the ending page host waits for the unpack and drops its outcome.
  const engine::FrameHookHandle release = runtime.AddSystem([&](double) { held.Release(); });
  runtime.LoadScene("Other");
  clock.RunFrames(1);
  ASSERT_EQ(runtime.FindScene("MainDashBoard"), nullptr);
  clock.RunFrames(3);  // the dropped outcome's posted work finds no owner
  EXPECT_TRUE(RecordedGames().empty());
  EXPECT_TRUE(gameManager->installedGames.empty());
  // Nothing of the install is left half-way: the staging went, or was placed.
  EXPECT_FALSE(fs::exists(
      data.Path() / "ludo" /
      storage::DataDirectoryLayout::Beside("1", storage::DataDirectoryLayout::kStagingMark)));

  // A dashboard again: the same request installs and records the game. Its
  // session handoff goes first, as in the fixture, so the answer is the last script
  // however many frames the transfer takes.
  OpenDashboard();
  RunFor(0.5);
  Request("DownloadGame", "ludo", 1.0, backend.Url("/ludo.zip"));
  WaitForAnswer();
  EXPECT_EQ(scripts().back(), "_downloadCompleted('" + PlayUrl("ludo", "1") + "')");
  EXPECT_EQ(RecordedGames(), std::vector<std::string>{"ludo 1"});
  EXPECT_EQ(ReadFileText(data.Path() / "ludo" / "1" / "index.html"), "<title>ludo one</title>");
}

}  // namespace
}  // namespace velmora::shell::test
