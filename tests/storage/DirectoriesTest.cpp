#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "storage/Directories.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

namespace velmora::storage {
namespace {

namespace fs = std::filesystem;

class DirectoriesTest : public ::testing::Test {
 protected:
  testing::LogCapture log;
  testing::TempDir data;
};

TEST_F(DirectoriesTest, CreateLogsOnlyWhenItCreates) {
  const std::string nested = (data.Path() / "games" / "roulette" / "1.2").string();
  Directories::Create(nested);
  EXPECT_TRUE(fs::is_directory(nested));
  EXPECT_EQ(log.Lines(), (std::vector<std::string>{"Folder created at: " + nested}));

  log.Sink().Clear();
  Directories::Create(nested);
  Directories::Create(data.String());
  EXPECT_TRUE(log.Lines().empty());
}

TEST_F(DirectoriesTest, RemoveDeletesContentsAndLogsOnlyWhenItDeletes) {
  const fs::path folder = data.Path() / "build";
  fs::create_directories(folder / "static" / "js");
  std::ofstream(folder / "static" / "js" / "main.js") << "code";
  std::ofstream(data.Path() / "keep.txt") << "kept";

  Directories::Remove(folder.string());
  EXPECT_FALSE(fs::exists(folder));
  EXPECT_TRUE(fs::exists(data.Path() / "keep.txt"));
  EXPECT_EQ(log.Lines(), (std::vector<std::string>{"Folder deleted: " + folder.string()}));

  log.Sink().Clear();
  Directories::Remove(folder.string());
  // A file is not a directory: it is left alone.
  Directories::Remove((data.Path() / "keep.txt").string());
  EXPECT_TRUE(fs::exists(data.Path() / "keep.txt"));
  EXPECT_TRUE(log.Lines().empty());
}

}  // namespace
}  // namespace velmora::storage
