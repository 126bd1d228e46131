/*
 * Claims data directories from a table of paths and checks the result, the path as the claim
 * rewrote it and whether a reason came with it, while another holder keeps one folder.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "desktop/DataDirectory.h"
#include "support/TempDir.h"

namespace velmora::desktop {
namespace {

using Claim = DataDirectory::ClaimResult;

TEST(DataDirectoryClaimTest, ClaimPreparesThenLocksAndTellsWhichStepRefused) {
  velmora::testing::TempDir dir;
  std::ofstream(dir.Path() / "file") << "x";
  // Claims `held` before the table runs and stays in scope throughout, so the last case finds the
  // folder taken.
  DataDirectory holder;
  std::string error;
  std::filesystem::path held = dir.Path() / "held";
  ASSERT_EQ(holder.Claim(held, error), Claim::Claimed) << error;

  struct Case {
    const char* what;
    std::filesystem::path path;
    Claim expected;
    std::filesystem::path claimedAs;  // the path after the claim
    bool detail;                      // whether it says why
  };
  // "a/./shell/" comes back as "a/shell", and "held/" as "held" although that claim is refused.
  const Case cases[] = {
      {"a new folder, made absolute and normal", dir.Path() / "a" / "." / "shell" / "",
       Claim::Claimed, dir.Path() / "a" / "shell", false},
      {"a file", dir.Path() / "file", Claim::Unusable, dir.Path() / "file", true},
      {"a folder another holder has", dir.Path() / "held" / "", Claim::InUse, dir.Path() / "held",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DataDirectory directory;
    std::filesystem::path path = c.path;
    std::string detail;
    EXPECT_EQ(directory.Claim(path, detail), c.expected);
    EXPECT_EQ(path, c.claimedAs);
    EXPECT_EQ(!detail.empty(), c.detail) << detail;
  }
}

}  // namespace
}  // namespace velmora::desktop
