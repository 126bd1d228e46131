/*
 * Zips one small folder again and again and compares the raw archive bytes. The first result is
 * the reference: a different time zone and an older file time must reproduce it, while changed
 * content must not.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "demo/DemoArchive.h"
#include "support/LocalTimeZone.h"
#include "support/TempDir.h"

namespace velmora::demo {
namespace {

namespace fs = std::filesystem;

void WriteFile(const fs::path& path, const std::string& content) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

// The backend publishes an archive's bytes; the same folder must publish the
// same bytes at every start, wherever the machine's clock and zone are.
TEST(DemoArchiveTest, TheSameFolderGivesTheSameBytes) {
  testing::TempDir dir;
  WriteFile(dir.Path() / "game/index.html", "<title>ludo</title>");
  WriteFile(dir.Path() / "game/js/main.js", std::string(3000, ';'));
  WriteFile(dir.Path() / "game/img/board.png", "\x89PNG");
  const std::string first = DemoArchive::Zip(DemoArchive::Collect(dir.Path() / "game", ""));
  {
    // POSIX zone strings count west as positive, so this one lies nine and a half hours ahead of
    // UTC.
    testing::LocalTimeZone zone("XST-09:30");
    EXPECT_EQ(DemoArchive::Zip(DemoArchive::Collect(dir.Path() / "game", "")), first);
  }
  // Two days older with the same content, so a file time stored in the archive would show up here.
  fs::last_write_time(dir.Path() / "game/js/main.js",
                      fs::last_write_time(dir.Path() / "game/js/main.js") - std::chrono::hours(48));
  EXPECT_EQ(DemoArchive::Zip(DemoArchive::Collect(dir.Path() / "game", "")), first);

  // Again 3000 bytes, so a comparison by name and size alone would miss the change.
  WriteFile(dir.Path() / "game/js/main.js", std::string(3000, ','));
  EXPECT_NE(DemoArchive::Zip(DemoArchive::Collect(dir.Path() / "game", "")), first);
}

}  // namespace
}  // namespace velmora::demo
