#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "demo/DemoArchive.h"
#include "demo/DemoBackend.h"
#include "demo/DemoBundle.h"
#include "demo/DemoVersions.h"
#include "support/TempDir.h"

namespace velmora::demo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using velmora::testing::TempDir;

void WriteFile(const fs::path& path, const std::string& content) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

// The demo's bundle on a backend of its own, version 1 recorded as the
// demo command records it at start.
class DemoBundleTest : public ::testing::Test {
 protected:
  DemoBundleTest() {
    WriteFile(pages / "index.html", "one");
    DemoVersions versions(data / "demo-backend" / "versions.json");
    versions.VersionOf("bundle", DemoArchive::Fingerprint(DemoArchive::Collect(pages, "build/")));
    versions.Save();
    EXPECT_TRUE(backend.Listen("127.0.0.1", 0));
    backend.Serve(DemoCatalog{}, nullptr);
  }

  std::string Advertised() const {
    const auto answer = nlohmann::json::parse(backend.Route("/api/v1/versions").body);
    return answer["responsePacket"]["versionCode"];
  }
  std::string Served(const std::string& target) const { return backend.Route(target).body; }

  void Watch() {
    std::string why;
    ASSERT_TRUE(bundle.Watch(
        [this](const PackedBundle& pack) { Note("published " + std::to_string(pack.version)); },
        [this](const std::string& line) { Note(line); }, why))
        << why;
  }
  void Note(const std::string& what) {
    {
      std::lock_guard lock(mutex);
      heard.push_back(what);
    }
    changed.notify_all();
  }
  // Waits (on the callbacks, within a generous bound) until one said `text`.
  bool WaitToHear(const std::string& text) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, 30s, [&] {
      for (const auto& line : heard) {
        if (line.find(text) != std::string::npos) return true;
      }
      return false;
    });
  }

  TempDir dir;
  const fs::path pages = dir.Path() / "lobby" / "build";
  const fs::path data = dir.Path() / "data";
  DemoBackend backend;
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> heard;
  DemoBundle bundle{pages, data, backend};  // last: its watcher stops before the rest goes
};

TEST_F(DemoBundleTest, TheFirstPackIsAdvertisedAndEarlierRunsPacksAreGone) {
  WriteFile(data / "demo-backend" / "packs" / "9" / "build.zip", "from an earlier run");
  ASSERT_TRUE(bundle.PublishFirst(1));
  EXPECT_EQ(Advertised(), "1");
  EXPECT_EQ(Served("/packs/1/build/index.html"), "one");
  EXPECT_FALSE(fs::exists(data / "demo-backend" / "packs" / "9"));
  EXPECT_TRUE(fs::is_regular_file(data / "demo-backend" / "packs" / "1" / "build.zip"));
}

TEST_F(DemoBundleTest, AChangeIsPackedAsTheNextVersionAndAFailedPackKeepsTheOneBefore) {
  ASSERT_TRUE(bundle.PublishFirst(1));
  Watch();
  WriteFile(pages / "index.html", "two");
  ASSERT_TRUE(WaitToHear("published 2"));
  EXPECT_EQ(Advertised(), "2");
  EXPECT_EQ(Served("/packs/2/build/index.html"), "two");
  EXPECT_EQ(Served("/packs/1/build/index.html"), "one");  // a download under way ends well

  fs::create_symlink("index.html", pages / "link.html");
  WriteFile(pages / "index.html", "three");
  ASSERT_TRUE(WaitToHear("link.html is a symbolic link"));
  EXPECT_TRUE(WaitToHear("; still serving web bundle version 2"));
  EXPECT_EQ(Advertised(), "2");

  // The watch goes on after a failure: the link gone, the change is packed.
  fs::remove(pages / "link.html");
  ASSERT_TRUE(WaitToHear("published 3"));
  EXPECT_EQ(Advertised(), "3");
  EXPECT_EQ(Served("/packs/3/build/index.html"), "three");
  bundle.StopWatching();
  // The number is kept for the next start, as a real backend keeps its versions.
  DemoVersions versions(data / "demo-backend" / "versions.json");
  EXPECT_EQ(
      versions.VersionOf("bundle", DemoArchive::Fingerprint(DemoArchive::Collect(pages, "build/"))),
      3);
}

}  // namespace
}  // namespace velmora::demo
