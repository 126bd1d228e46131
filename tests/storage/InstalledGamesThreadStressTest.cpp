#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/Runtime.h"
#include "engine/VirtualClock.h"
#include "storage/AtomicFile.h"
#include "storage/DataDirectoryLayout.h"
#include "storage/PreferenceStore.h"
#include "support/TempDir.h"

namespace velmora::storage {
namespace {

namespace fs = std::filesystem;

constexpr int kChanges = 300;
constexpr int kNoisyThreads = 3;

// Another thread replaces the installed-games file, as the store does (a
// rename), and then posts a look at the list; other threads post work
// meanwhile. Every posted look sees the file as that thread left it.
TEST(InstalledGamesThreadStressTest, WorkPostedAfterAWriteSeesTheWrite) {
  velmora::testing::TempDir dir;
  engine::Runtime runtime(dir.Path());
  engine::VirtualClock clock(runtime);
  const fs::path file = dir.Path() / DataDirectoryLayout::kInstalledGames;
  const auto listText = [](int version) {
    return R"({"gameList":[{"gameType":"ludo","version":)" + std::to_string(version) + "}]}";
  };
  AtomicFile::Write(file, listText(0));
  ASSERT_EQ(PreferenceStore::InstalledGames().size(), 1u);  // kept from here on

  std::vector<float> seen(kChanges, -1.0f);
  std::mutex mutex;
  std::condition_variable posted;
  int postedCount = 0;
  int looked = 0;  // looks the main thread has run
  std::atomic<bool> stop{false};
  std::vector<std::thread> noisy;
  for (int t = 0; t < kNoisyThreads; ++t) {
    noisy.emplace_back([&] {
      while (!stop.load()) runtime.Post([] {});
    });
  }
  std::thread writer([&] {
    for (int i = 0; i < kChanges; ++i) {
      AtomicFile::Write(file, listText(i + 1));
      runtime.Post([&, i] {
        const std::vector<backend::Game>& games = PreferenceStore::InstalledGames();
        seen[i] = games.size() == 1 ? games[0].version : -2.0f;
      });
      std::unique_lock lock(mutex);
      postedCount = i + 1;
      posted.notify_all();
      // The next write waits until the main thread ran this one's look.
      posted.wait(lock, [&] { return looked > i; });
    }
  });
  for (int i = 0; i < kChanges; ++i) {
    {
      std::unique_lock lock(mutex);
      posted.wait(lock, [&] { return postedCount > i; });
    }
    clock.RunFrames(1);
    EXPECT_EQ(seen[i], static_cast<float>(i + 1)) << "change " << i;
    std::lock_guard lock(mutex);
    looked = i + 1;
    posted.notify_all();
  }
  writer.join();
  stop = true;
  for (std::thread& thread : noisy) thread.join();
  clock.RunFrames(1);
}

}  // namespace
}  // namespace velmora::storage
