#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "shell/GamePackageInstaller.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

namespace velmora::shell {
namespace {

namespace fs = std::filesystem;

backend::Game MakeGame(const std::string& type, float version) {
  backend::Game game;
  game.gameType = type;
  game.version = version;
  return game;
}

// Every file under `root`, by its path relative to it.
std::set<std::string> FilesUnder(const fs::path& root) {
  std::set<std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.is_regular_file()) files.insert(fs::relative(entry.path(), root).generic_string());
  }
  return files;
}

// The start-up pass: what interrupted installs left and the versions the
// record no longer names go; what is installed, what is the bundle's and
// what is no game's stays.
TEST(GamePackageInstallerTest, TheStartUpPassRemovesLeftoversAndRetiredVersionsOnly) {
  velmora::testing::TempDir data;
  const std::vector<std::string> files = {
      // removed
      "ludo/.3.staging/index.html",    // an install cut short while unpacking
      "ludo/.2.previous/index.html",   // cut short after the new copy was in place
      "ludo/1/index.html",             // an older version retired while shown
      "carrom/.1.staging/index.html",  // the first install of a game cut short
      // kept
      "ludo/2/index.html",
      "ludo/.4.previous/index.html",  // cut short between the renames: put back as 4
      "ludo/notes/readme.txt",        // no version folder: no start page
      "docs/1/index.html",            // a folder of no recorded game
      "build/.x.staging/index.html",  // the bundle's: never looked into
      ".bundle-update/ludo/1/index.html",
  };
  for (const std::string& file : files) {
    fs::create_directories((data.Path() / file).parent_path());
    std::ofstream(data.Path() / file) << file;
  }
  velmora::testing::LogCapture log;
  EXPECT_EQ(GamePackageInstaller::RemoveLeftovers(data.Path(),
                                                  {MakeGame("ludo", 2.0f), MakeGame("ludo", 4.0f)}),
            4);
  EXPECT_EQ(
      FilesUnder(data.Path()),
      (std::set<std::string>{"ludo/2/index.html", "ludo/4/index.html", "ludo/notes/readme.txt",
                             "docs/1/index.html", "build/.x.staging/index.html",
                             ".bundle-update/ludo/1/index.html"}));
  EXPECT_EQ(std::ifstream(data.Path() / "ludo/4/index.html").get(), 'l');
  EXPECT_TRUE(
      log.Contains("Removed 4 game folders left by interrupted installs or older versions"));

  log.Sink().Clear();
  EXPECT_EQ(GamePackageInstaller::RemoveLeftovers(data.Path(), {MakeGame("ludo", 2.0f)}), 1);
  EXPECT_FALSE(fs::exists(data.Path() / "ludo/4"));
  EXPECT_EQ(GamePackageInstaller::RemoveLeftovers(data.Path(), {MakeGame("ludo", 2.0f)}), 0);
  EXPECT_EQ(log.Lines().size(), 1u);
}

TEST(GamePackageInstallerTest, RemovingAVersionRemovesItsGamesFolderOnceEmpty) {
  velmora::testing::TempDir data;
  for (const char* file : {"ludo/1/index.html", "ludo/2/index.html"}) {
    fs::create_directories((data.Path() / file).parent_path());
    std::ofstream(data.Path() / file) << "x";
  }
  GamePackageInstaller::RemoveVersion(data.Path() / "ludo" / "1");
  EXPECT_FALSE(fs::exists(data.Path() / "ludo" / "1"));
  EXPECT_TRUE(fs::exists(data.Path() / "ludo" / "2" / "index.html"));
  GamePackageInstaller::RemoveVersion(data.Path() / "ludo" / "2");
  EXPECT_FALSE(fs::exists(data.Path() / "ludo"));
}

}  // namespace
}  // namespace velmora::shell
