#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "storage/DiskFlush.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

namespace velmora::storage {
namespace {

namespace fs = std::filesystem;

// A flush that cannot be done is said, never thrown; one that can is silent;
// turned off (the benchmark's switch), nothing is tried.
TEST(DiskFlushTest, FlushesWhatExistsAndSaysWhatCouldNotBeFlushed) {
  velmora::testing::TempDir dir;
  std::ofstream(dir.Path() / "file.txt") << "written";
  const fs::path missing = dir.Path() / "missing";
  const struct {
    const char* what;
    bool enabled;
    void (*flush)(const fs::path&);
    fs::path path;
    std::string line;  // "" for none
  } rows[] = {
      {"a folder", true, DiskFlush::Folder, dir.Path(), ""},
      {"a file's file system", true, DiskFlush::FileSystemOf, dir.Path() / "file.txt", ""},
      {"a missing folder", true, DiskFlush::Folder, missing,
       "Could not open " + missing.string() +
           " to flush it to the disk: No such file or directory"},
      {"a file taken for a folder", true, DiskFlush::Folder, dir.Path() / "file.txt",
       "Could not open " + (dir.Path() / "file.txt").string() +
           " to flush it to the disk: Not a directory"},
      {"a missing folder, flushes off", false, DiskFlush::Folder, missing, ""},
      {"a missing file system, flushes off", false, DiskFlush::FileSystemOf, missing, ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    velmora::testing::LogCapture log;
    DiskFlush::SetEnabled(row.enabled);
    row.flush(row.path);
    DiskFlush::SetEnabled(true);
    if (row.line.empty()) {
      EXPECT_TRUE(log.Lines().empty());
    } else {
      ASSERT_EQ(log.Lines().size(), 1u);
      EXPECT_NE(log.Lines()[0].find(row.line), std::string::npos) << log.Lines()[0];
    }
  }
}

}  // namespace
}  // namespace velmora::storage
