#include <gtest/gtest.h>

#include <fstream>

#include "desktop/InstalledAssets.h"
#include "support/TempDir.h"

namespace velmora::desktop {
namespace {

using velmora::testing::TempDir;
namespace fs = std::filesystem;

TEST(InstalledAssetsTest, AnInstalledShellReadsItsPrefixAndABuildTreeShellTheSources) {
  TempDir dir;
  const fs::path prefix = dir.Path() / "usr";
  fs::create_directories(prefix / "bin");
  fs::create_directories(prefix / "share/velmora-shell/demo");
  std::ofstream(prefix / "share/velmora-shell/notes") << "a file, not a folder";
  const fs::path builtIn = "/src/assets/demo";
  struct Case {
    fs::path executable;
    std::string name;
    fs::path expected;
  };
  const std::vector<Case> cases = {
      {prefix / "bin/velmora-shell", "demo", prefix / "share/velmora-shell/demo"},
      // Nothing of that name installed, or only a file: the sources'.
      {prefix / "bin/velmora-shell", "games", builtIn},
      {prefix / "bin/velmora-shell", "notes", builtIn},
      // A build tree has no share/ beside it.
      {dir.Path() / "build/src/app/velmora-shell", "demo", builtIn},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(InstalledAssets::FolderFor(c.executable, c.name, builtIn), c.expected)
        << c.executable << " " << c.name;
  }
  // The test executable runs from the build tree.
  EXPECT_EQ(InstalledAssets::Folder("demo", builtIn), builtIn);
}

}  // namespace
}  // namespace velmora::desktop
