/*
 * Checks a FileChangeWatch against real file operations in a temporary directory, with no engine
 * runtime running. A watch is made on a path, something happens to the file or its folder, and
 * Changed() is asked straight after. A look uses up what it reports, so a second look tells
 * whether the first one took everything. While the folder stays, the watch goes on; once the
 * folder is lost, Changed() keeps answering true and Watching() turns false.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "storage/AtomicFile.h"
#include "storage/FileChangeWatch.h"
#include "support/TempDir.h"

namespace velmora::storage {
namespace {

namespace fs = std::filesystem;

// Truncates and rewrites the same file, where AtomicFile::Write puts a new one in its place. The
// stream closes at the end of the statement, so the content is written before the next look.
void Put(const fs::path& path, const std::string& content) {
  std::ofstream(path, std::ios::binary) << content;
}

// Rows with `seen` false guard against false alarms: the folder is busy, or the file is only read.
struct Change {
  const char* what;
  std::function<void(const fs::path& file)> make;
  bool seen;
};

// Each change is made by another hand than the watcher's, and is looked for
// at once after the call that made it returns.
TEST(FileChangeWatchTest, EveryChangeOfTheFileIsSeenByTheFirstLookAfterIt) {
  const std::vector<Change> changes = {
      {"rewritten in place", [](const fs::path& f) { Put(f, "{\"b\":2}"); }, true},
      {"appended to",
       [](const fs::path& f) { std::ofstream(f, std::ios::app | std::ios::binary) << " "; }, true},
      {"replaced by a rename", [](const fs::path& f) { AtomicFile::Write(f, "{}"); }, true},
      {"removed", [](const fs::path& f) { fs::remove(f); }, true},
      {"renamed away", [](const fs::path& f) { fs::rename(f, f.parent_path() / "old"); }, true},
      {"its mode changed", [](const fs::path& f) { fs::permissions(f, fs::perms::owner_read); },
       true},
      {"truncated", [](const fs::path& f) { fs::resize_file(f, 0); }, true},
      {"another file of the folder written",
       [](const fs::path& f) { Put(f.parent_path() / "other.json", "x"); }, false},
      {"another file removed", [](const fs::path& f) { fs::remove(f.parent_path() / "neighbour"); },
       false},
      {"a file of a subfolder written",
       [](const fs::path& f) { Put(f.parent_path() / "logs" / "shell.log", "x"); }, false},
      {"read only",
       [](const fs::path& f) {
         // The content has no whitespace, so one extraction reads it all.
         std::string text;
         std::ifstream(f) >> text;
         EXPECT_EQ(text, "{\"a\":1}");
       },
       false},
  };
  for (const Change& change : changes) {
    SCOPED_TRACE(change.what);
    velmora::testing::TempDir dir;
    const fs::path file = dir.Path() / "GameAndVersion.json";
    Put(file, "{\"a\":1}");
    // The neighbour and the subfolder exist before the watch does, so that only the row's own
    // operation happens under it.
    Put(dir.Path() / "neighbour", "n");
    fs::create_directory(dir.Path() / "logs");
    FileChangeWatch watch(file);
    ASSERT_TRUE(watch.Watching());
    EXPECT_FALSE(watch.Changed());
    change.make(file);
    EXPECT_EQ(watch.Changed(), change.seen);
    // Told once: the next look sees nothing new.
    EXPECT_FALSE(watch.Changed());
    // Holds even for the rows that remove or rename the file: losing the file does not end the
    // watch.
    EXPECT_TRUE(watch.Watching());
  }
}

TEST(FileChangeWatchTest, AFileMadeAfterTheWatchBeganIsSeen) {
  velmora::testing::TempDir dir;
  const fs::path file = dir.Path() / "GameAndVersion.json";
  FileChangeWatch watch(file);
  ASSERT_TRUE(watch.Watching());
  EXPECT_FALSE(watch.Changed());
  Put(file, "{}");
  EXPECT_TRUE(watch.Changed());
}

TEST(FileChangeWatchTest, ManyChangesBetweenTwoLooksAreOneChange) {
  velmora::testing::TempDir dir;
  const fs::path file = dir.Path() / "GameAndVersion.json";
  // Had the look at these 500 writes left part of the queue behind, the second look below would
  // answer true.
  FileChangeWatch watch(file);
  // More notes than one read of the queue holds.
  for (int i = 0; i < 500; ++i) AtomicFile::Write(file, std::to_string(i));
  EXPECT_TRUE(watch.Changed());
  EXPECT_FALSE(watch.Changed());
}

struct Loss {
  const char* what;
  std::function<void(const fs::path& folder)> make;
};

// A watch that no longer watches says so and vouches for nothing after.
TEST(FileChangeWatchTest, ALostWatchSaysChangedAndStopsWatching) {
  const std::vector<Loss> losses = {
      {"the folder removed", [](const fs::path& folder) { fs::remove_all(folder); }},
      {"the folder moved",
       [](const fs::path& folder) { fs::rename(folder, folder.string() + ".moved"); }},
  };
  for (const Loss& loss : losses) {
    SCOPED_TRACE(loss.what);
    velmora::testing::TempDir dir;
    // A folder inside the temporary directory, so that the moved one stays inside it too.
    const fs::path folder = dir.Path() / "data";
    fs::create_directory(folder);
    FileChangeWatch watch(folder / "GameAndVersion.json");
    ASSERT_TRUE(watch.Watching());
    loss.make(folder);
    EXPECT_TRUE(watch.Changed());
    EXPECT_FALSE(watch.Watching());
    // Unlike an ordinary change, a loss is told at every look, so a caller relying on the answer
    // never keeps old content.
    EXPECT_TRUE(watch.Changed());
  }
}

TEST(FileChangeWatchTest, NoFolderGivesNoWatch) {
  velmora::testing::TempDir dir;
  FileChangeWatch watch(dir.Path() / "missing" / "GameAndVersion.json");
  EXPECT_FALSE(watch.Watching());
  EXPECT_TRUE(watch.Changed());
}

}  // namespace
}  // namespace velmora::storage
