/*
 * Installs a new bundle over an old one in a temporary data directory and checks that it can be
 * rolled back, also when either action is cut off between two steps. The fixture writes the old
 * bundle, its version and a session through a Runtime bound to that directory; tests then drive
 * BundleInstaller and compare the files and the recorded version with one of two expected states.
 * Crashes are imitated by the installer's step hook, which stops the action, after which a new
 * installer recovers from what is on disk. The remaining tests cover a commit in an older form and
 * the record of a rejected bundle.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>

#include "engine/Runtime.h"
#include "storage/DataDirectoryLayout.h"
#include "storage/PreferenceStore.h"
#include "support/FileText.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"
#include "support/ZipFixture.h"
#include "update/BundleInstaller.h"
#include "update/RejectedBundle.h"

namespace velmora::update {
namespace {

namespace fs = std::filesystem;
using Layout = storage::DataDirectoryLayout;
using velmora::testing::ZipEntry;

// Serves as the recorded origin of the new bundle. The archives in these tests are written
// straight to disk, so nothing is downloaded from it.
const std::string kUrl = "http://127.0.0.1:9/bundles/2.0/build.zip";

// Every regular file under `root` (the shell's own entries left out), by its
// path relative to it: the bundle as the server would find it.
std::map<std::string, std::string> BundleFiles(const fs::path& root) {
  std::map<std::string, std::string> files;
  // The iterator is written out because the loop needs its depth and its control over recursion,
  // which a range-based loop does not expose.
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
       ++it) {
    const std::string name = it->path().filename().string();
    if (it.depth() == 0 && (Layout::IsHidden(name) || name == Layout::kBundleVersion ||
                            name == Layout::kSession || name == "build.zip")) {
      // Without this the walk would go on into a hidden folder, where the kept previous bundle
      // lies, and count its files as installed ones. The exclusion holds for the top level alone,
      // so a build.zip deeper down still counts.
      it.disable_recursion_pending();
      continue;
    }
    if (it->is_regular_file()) {
      files[fs::relative(it->path(), root).generic_string()] =
          velmora::testing::ReadFileText(it->path());
    }
  }
  return files;
}

class BundleRollbackTest : public ::testing::Test {
 protected:
  BundleRollbackTest() {
    Write("build/index.html", "old page");
    Write("build/css/site.css", "old style");
    Write("docs/readme.txt", "old docs");
    Write("legacy/kept.txt", "not in the new bundle");
    storage::PreferenceStore::SetHtmlVersion("1.0");
    storage::PreferenceStore::SetLoggedInData("the session");
    // Taken after the writes above, so it is the state that a rollback must restore, including
    // legacy/, which the new archive does not touch.
    oldFiles = BundleFiles(data.Path());
  }

  void Write(const std::string& name, const std::string& content) const {
    fs::create_directories((data.Path() / name).parent_path());
    std::ofstream(data.Path() / name, std::ios::binary) << content;
  }
  // The new bundle replaces build/ and docs/, and adds extra/.
  fs::path NewArchive(const fs::path& folder) const {
    const auto bytes = velmora::testing::BuildZip({{"build/index.html", "new page"},
                                                   {"build/js/app.js", "new script"},
                                                   {"docs/readme.txt", "new docs"},
                                                   {"extra/added.txt", "only in 2.0"}});
    // The archive goes into the data directory itself in most calls, which is why BundleFiles
    // leaves out a top-level build.zip.
    const fs::path path = folder / "build.zip";
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return path;
  }
  engine::Result InstallNew(BundleInstaller& installer) const {
    // Set before the installation because the address is recorded with it: Previous() reports it,
    // and a rollback marks the bundle rejected under it.
    installer.source = kUrl;
    return installer.Install(NewArchive(data.Path()), "2.0");
  }
  // Folders are replaced whole at the top level. build/css/site.css is missing here because the
  // archive brings its own build/, while legacy/ stays because the archive has no such folder.
  const std::map<std::string, std::string> newFiles = {
      {"build/index.html", "new page"},
      {"build/js/app.js", "new script"},
      {"docs/readme.txt", "new docs"},
      {"extra/added.txt", "only in 2.0"},
      {"legacy/kept.txt", "not in the new bundle"}};

  // The bundle in place is exactly the old or the new one, the recorded
  // version names it, and nothing of a swap is left half-way.
  void ExpectWhole(bool old) const {
    EXPECT_EQ(BundleFiles(data.Path()), old ? oldFiles : newFiles);
    EXPECT_EQ(storage::PreferenceStore::GetHtmlVersion(), old ? "1.0" : "2.0");
    EXPECT_FALSE(fs::exists(data.Path() / Layout::kBundleWork));
    EXPECT_EQ(storage::PreferenceStore::GetLoggedInData(), "the session");
  }

  velmora::testing::LogCapture log;
  velmora::testing::TempDir data;
  // Declared after data, whose path it takes, and built before the constructor body makes its
  // first PreferenceStore call.
  velmora::engine::Runtime runtime{data.Path()};
  std::map<std::string, std::string> oldFiles;
};

TEST_F(BundleRollbackTest, AnInstallKeepsThePreviousBundleAndARollbackPutsItBack) {
  BundleInstaller installer(data.Path());
  ASSERT_TRUE(InstallNew(installer).Ok());
  ExpectWhole(false);
  const auto previous = installer.Previous();
  ASSERT_TRUE(previous.has_value());
  EXPECT_EQ(previous->version, "1.0");
  EXPECT_EQ(previous->replacedBy, "2.0");
  // This is the address of the bundle that took over, 2.0, and not the one the kept bundle came
  // from.
  EXPECT_EQ(previous->url, kUrl);
  EXPECT_TRUE(installer.OnTrial());
  // Kept where nothing serves it.
  EXPECT_EQ(BundleFiles(data.Path() / Layout::kUpdateState / Layout::kPreviousBundle /
                        Layout::kPreviousContent),
            (std::map<std::string, std::string>{{"build/index.html", "old page"},
                                                {"build/css/site.css", "old style"},
                                                {"docs/readme.txt", "old docs"}}));

  // A separate installer object does the rollback, and the first one is asked about the result
  // below. Both must agree, so the state has to live on disk and not in the object.
  ASSERT_TRUE(BundleInstaller(data.Path()).Rollback().Ok());
  // What 2.0 added is gone with it; what it never touched stayed.
  ExpectWhole(true);
  EXPECT_TRUE(RejectedBundle::Matches(data.Path(), "2.0", kUrl));
  // The restored bundle stays: no trial, nothing more to roll back to.
  EXPECT_FALSE(installer.OnTrial());
  EXPECT_FALSE(installer.Previous().has_value());
  const auto again = installer.Rollback();
  // A second rollback has nothing to restore. It must fail without disturbing the bundle that the
  // first one put back.
  EXPECT_FALSE(again.Ok());
  ExpectWhole(true);
}

TEST_F(BundleRollbackTest, APassedTrialEndsTheTrialAndAFirstInstallHasNone) {
  BundleInstaller installer(data.Path());
  ASSERT_TRUE(InstallNew(installer).Ok());
  installer.TrialPassed();
  EXPECT_FALSE(installer.OnTrial());
  ExpectWhole(false);

  // Nothing recorded before: nothing to keep, to try or to roll back to.
  velmora::testing::TempDir fresh;
  // The PreferenceStore calls name no folder, so from here on the test counts on this newer
  // Runtime, under which no version is recorded yet.
  velmora::engine::Runtime freshRuntime{fresh.Path()};
  BundleInstaller first(fresh.Path());
  ASSERT_TRUE(first.Install(NewArchive(fresh.Path()), "2.0").Ok());
  EXPECT_EQ(storage::PreferenceStore::GetHtmlVersion(), "2.0");
  EXPECT_FALSE(first.OnTrial());
  EXPECT_FALSE(first.Previous().has_value());
  const auto rolledBack = first.Rollback();
  EXPECT_FALSE(rolledBack.Ok());
  EXPECT_EQ(rolledBack.Message(), "there is no previous web bundle to restore");
  EXPECT_EQ(velmora::testing::ReadFileText(fresh.Path() / "build/index.html"), "new page");
  EXPECT_EQ(storage::PreferenceStore::GetHtmlVersion(), "2.0");
  // The refused rollback must not mark the running bundle as rejected. The address is empty
  // because this installer was given no source.
  EXPECT_FALSE(RejectedBundle::Matches(fresh.Path(), "2.0", ""));
}

// The steps an action pauses at, run to its end in a copy of the data directory.
template <class Action>
std::vector<BundleInstaller::Step> StepsOf(const fs::path& data, Action action) {
  std::vector<BundleInstaller::Step> steps;
  velmora::testing::TempDir probeData;
  velmora::engine::Runtime probe{probeData.Path()};
  fs::copy(data, probeData.Path(), fs::copy_options::recursive);
  BundleInstaller installer(probeData.Path());
  installer.afterStep = [&](BundleInstaller::Step step) {
    steps.push_back(step);
    return true;
  };
  EXPECT_TRUE(action(installer, probeData.Path()).Ok());
  return steps;
}

// A crash at each point of a rollback, then the next start: the old bundle
// is back whole and named, and a crash at each point of the installation
// before it still leaves a bundle that rolls back whole.
TEST_F(BundleRollbackTest, ACrashAnywhereInAnInstallOrARollbackLeavesABundleWhole) {
  const auto install = [this](BundleInstaller& installer, const fs::path& folder) {
    installer.source = kUrl;
    return installer.Install(NewArchive(folder), "2.0");
  };
  const auto rollback = [](BundleInstaller& installer, const fs::path&) {
    return installer.Rollback();
  };
  const std::vector<BundleInstaller::Step> installSteps = StepsOf(data.Path(), install);
  ASSERT_EQ(installSteps.back(), BundleInstaller::Step::Kept);
  // The snapshots lie beside the temporary directory and not in it, because data.Path() is deleted
  // and refilled for each crash point. They are removed by hand at the end.
  const fs::path before = data.Path().string() + "-before";
  fs::copy(data.Path(), before, fs::copy_options::recursive);
  {
    BundleInstaller installer(data.Path());
    ASSERT_TRUE(InstallNew(installer).Ok());
  }
  const std::vector<BundleInstaller::Step> rollbackSteps = StepsOf(data.Path(), rollback);
  // committed; build, docs and extra moved aside; build and docs moved in; recorded; kept
  ASSERT_EQ(rollbackSteps.size(), 8u);
  const fs::path installed = data.Path().string() + "-installed";
  fs::copy(data.Path(), installed, fs::copy_options::recursive);

  const struct {
    const char* name;
    const fs::path* start;
    size_t points;
    bool rollingBack;
  } rows[] = {{"install", &before, installSteps.size(), false},
              {"rollback", &installed, rollbackSteps.size(), true}};
  for (const auto& row : rows) {
    for (size_t stop = 0; stop < row.points; ++stop) {
      SCOPED_TRACE(std::string(row.name) + " interrupted after step " + std::to_string(stop));
      fs::remove_all(data.Path());
      fs::copy(*row.start, data.Path(), fs::copy_options::recursive);
      BundleInstaller crashing(data.Path());
      size_t seen = 0;
      // Returns false at the step whose number equals stop, which ends the action there. With stop
      // = 2 the calls for steps 0 and 1 return true and the third returns false.
      crashing.afterStep = [&](BundleInstaller::Step) { return seen++ != stop; };
      const auto outcome =
          row.rollingBack ? rollback(crashing, data.Path()) : install(crashing, data.Path());
      ASSERT_FALSE(outcome.Ok());

      BundleInstaller next(data.Path());
      ASSERT_TRUE(next.Recover());
      // A rollback commits in its first step, so recovery finishes it from any point and the old
      // bundle results. An installation stopped at Staged is not committed and is dropped; from a
      // later step on it is completed to the new bundle.
      const bool old = row.rollingBack || installSteps[stop] == BundleInstaller::Step::Staged;
      ExpectWhole(old);
      if (row.rollingBack) {
        EXPECT_FALSE(next.Previous().has_value());
        EXPECT_TRUE(RejectedBundle::Matches(data.Path(), "2.0", kUrl));
      } else if (!old) {
        // An installation completed by recovery must still have kept its predecessor, so the trial
        // is open and a rollback restores the old bundle.
        ASSERT_TRUE(next.OnTrial());
        ASSERT_TRUE(next.Rollback().Ok());
        ExpectWhole(true);
      }
    }
  }
  fs::remove_all(before);
  fs::remove_all(installed);
}

// A swap an older shell committed names only the version: it is finished
// as it always was, keeping nothing.
TEST_F(BundleRollbackTest, ACommitOfAnOlderShellIsFinished) {
  // Builds the state by hand with literal paths, which pins the form on disk: docs/ already moved
  // aside, build/ staged but not yet swapped in, and a commit file holding the bare version.
  Write(".bundle-update/staged/build/index.html", "new page");
  Write(".bundle-update/old/docs/readme.txt", "old docs");
  fs::remove_all(data.Path() / "docs");
  Write(".bundle-update/commit", "2.0");
  ASSERT_TRUE(BundleInstaller(data.Path()).Recover());
  EXPECT_EQ(velmora::testing::ReadFileText(data.Path() / "build/index.html"), "new page");
  // build/ is swapped as a whole, so the old style sheet must not survive beside the new page.
  EXPECT_FALSE(fs::exists(data.Path() / "build/css"));
  EXPECT_EQ(storage::PreferenceStore::GetHtmlVersion(), "2.0");
  EXPECT_FALSE(fs::exists(data.Path() / Layout::kBundleWork));
  EXPECT_FALSE(BundleInstaller(data.Path()).Previous().has_value());
}

TEST_F(BundleRollbackTest, TheRejectedBundleMatchesOnlyItsOwnVersionAndUrl) {
  EXPECT_FALSE(RejectedBundle::Matches(data.Path(), "2.0", kUrl));
  fs::create_directories(data.Path() / Layout::kUpdateState);
  RejectedBundle::Record(data.Path(), "2.0", kUrl);
  const struct {
    const char* version;
    std::string url;
    bool matches;
  } rows[] = {{"2.0", kUrl, true},
              {"2.1", kUrl, false},
              {"2.0", kUrl + "?v=2", false},
              {"2", kUrl, false},
              {"", "", false}};
  // Version and address are compared as text and must both agree: "2" is not "2.0", and an added
  // query makes another address.
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.version) + " " + row.url);
    EXPECT_EQ(RejectedBundle::Matches(data.Path(), row.version, row.url), row.matches);
  }
  for (const char* body : {"", "not json", "[]", "{\"version\":2.0,\"url\":\"x\"}"}) {
    SCOPED_TRACE(body);
    std::ofstream(RejectedBundle::File(data.Path()), std::ios::trunc) << body;
    // A record that is empty, not JSON or not an object must count as no rejection and must not
    // throw, so a damaged file cannot block an offer.
    EXPECT_FALSE(RejectedBundle::Matches(data.Path(), "2.0", kUrl));
  }
}

}  // namespace
}  // namespace velmora::update
