#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "demo/FolderWatcher.h"
#include "demo/QuietPeriod.h"
#include "support/TempDir.h"

namespace velmora::demo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using velmora::testing::TempDir;

TEST(QuietPeriodTest, ABurstIsTakenOnceWhenNoChangeCameForTheQuietPeriod) {
  QuietPeriod quiet(300ms);
  const QuietPeriod::Clock::time_point t0{};
  EXPECT_FALSE(quiet.UntilDue(t0));
  EXPECT_FALSE(quiet.TakeIfDue(t0 + 1h));  // nothing changed
  quiet.Changed(t0);
  EXPECT_EQ(quiet.UntilDue(t0 + 100ms), 200ms);
  EXPECT_FALSE(quiet.TakeIfDue(t0 + 299ms));
  quiet.Changed(t0 + 250ms);  // the burst goes on: the quiet period starts again
  EXPECT_FALSE(quiet.TakeIfDue(t0 + 400ms));
  EXPECT_EQ(quiet.UntilDue(t0 + 400ms), 150ms);
  EXPECT_EQ(quiet.UntilDue(t0 + 900ms), 0ms);  // overdue: at once, never negative
  EXPECT_TRUE(quiet.TakeIfDue(t0 + 550ms));
  EXPECT_FALSE(quiet.TakeIfDue(t0 + 600ms));  // once per burst
  EXPECT_FALSE(quiet.UntilDue(t0 + 600ms));
}

// The files beneath `folder` with their contents, "/" for a folder.
std::map<std::string, std::string> Listing(const fs::path& folder) {
  std::map<std::string, std::string> listing;
  std::error_code error;
  for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end;
       it.increment(error)) {
    const std::string name = it->path().lexically_relative(folder).generic_string();
    std::ifstream in(it->path(), std::ios::binary);
    listing[name] =
        it->is_directory(error) ? "/" : std::string(std::istreambuf_iterator<char>(in), {});
  }
  return listing;
}

// Notes on its thread what the folder held at each burst. Each change is
// made by one rename from outside the folder, one event each.
class FolderWatcherTest : public ::testing::Test {
 protected:
  FolderWatcherTest() { fs::create_directories(folder); }

  void Start() {
    std::string why;
    ASSERT_TRUE(watcher.Start(why)) << why;
  }
  // Puts `content` at `name` beneath the folder in one step.
  void Put(const std::string& name, const std::string& content) {
    const fs::path staged = dir.Path() / "staged";
    std::ofstream(staged, std::ios::binary) << content;
    fs::rename(staged, folder / name);
  }
  // Waits (on the reports, within a generous bound) for a burst at which
  // the folder held `name` with `content`.
  bool WaitForBurstWith(const std::string& name, const std::string& content) {
    std::unique_lock lock(mutex);
    return reported.wait_for(lock, 30s, [&] {
      for (const auto& listing : seen) {
        const auto found = listing.find(name);
        if (found != listing.end() && found->second == content) return true;
      }
      return false;
    });
  }

  TempDir dir;
  const fs::path folder = dir.Path() / "build";
  std::mutex mutex;
  std::condition_variable reported;
  std::vector<std::map<std::string, std::string>> seen;
  // No quiet period: each batch of events is a burst, so each step shows.
  FolderWatcher watcher{folder, 0ms, [this] {
                          auto listing = Listing(folder);
                          {
                            std::lock_guard lock(mutex);
                            seen.push_back(std::move(listing));
                          }
                          reported.notify_all();
                        }};
};

TEST_F(FolderWatcherTest, SeesFilesWrittenInTheFolderAndInFoldersMadeLater) {
  fs::create_directories(folder / "js");
  Start();
  Put("js/app.js", "one");  // in a folder there at the start
  ASSERT_TRUE(WaitForBurstWith("js/app.js", "one"));
  fs::create_directory(folder / "css");
  ASSERT_TRUE(WaitForBurstWith("css", "/"));
  Put("css/site.css", "two");  // in a folder made while watching
  ASSERT_TRUE(WaitForBurstWith("css/site.css", "two"));
  fs::create_directories(dir.Path() / "elsewhere");
  fs::rename(dir.Path() / "elsewhere", folder / "img");
  ASSERT_TRUE(WaitForBurstWith("img", "/"));
  Put("img/dot.png", "three");  // in a folder moved in
  ASSERT_TRUE(WaitForBurstWith("img/dot.png", "three"));
  Put("js/app.js", "four");  // a file replaced
  ASSERT_TRUE(WaitForBurstWith("js/app.js", "four"));
  fs::rename(folder / "css", folder / "style");
  ASSERT_TRUE(WaitForBurstWith("style", "/"));
  Put("style/site.css", "five");  // in a folder renamed inside
  ASSERT_TRUE(WaitForBurstWith("style/site.css", "five"));
}

TEST_F(FolderWatcherTest, TheFolderMadeAgainIsWatchedAgain) {
  Put("index.html", "one");
  Start();
  // As a bundler that replaces its output folder whole.
  fs::rename(folder, dir.Path() / "old");
  fs::create_directories(dir.Path() / "new");
  std::ofstream(dir.Path() / "new/index.html") << "two";
  fs::rename(dir.Path() / "new", folder);
  ASSERT_TRUE(WaitForBurstWith("index.html", "two"));
  Put("index.html", "three");
  EXPECT_TRUE(WaitForBurstWith("index.html", "three"));
}

TEST_F(FolderWatcherTest, AFolderThatIsNotThereCannotBeWatched) {
  FolderWatcher missing(dir.Path() / "missing", 0ms, [] {});
  std::string why;
  EXPECT_FALSE(missing.Start(why));
  EXPECT_NE(why.find("missing"), std::string::npos) << why;
}

}  // namespace
}  // namespace velmora::demo
