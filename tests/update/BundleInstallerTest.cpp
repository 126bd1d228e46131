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

namespace velmora::update {
namespace {

namespace fs = std::filesystem;
using velmora::testing::ZipEntry;

// Every regular file under `root`, by its path relative to it.
std::map<std::string, std::string> FilesUnder(const fs::path& root) {
  std::map<std::string, std::string> files;
  if (!fs::exists(root)) return files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.is_regular_file()) {
      files[fs::relative(entry.path(), root).generic_string()] =
          velmora::testing::ReadFileText(entry.path());
    }
  }
  return files;
}

class BundleInstallerTest : public ::testing::Test {
 protected:
  BundleInstallerTest() {
    Write("build/index.html", "old page");
    Write("build/css/site.css", "old style");
    Write("docs/readme.txt", "old docs");
    Write("roulette/1.0/index.html", "a game");
    storage::PreferenceStore::SetHtmlVersion("1.0");
    storage::PreferenceStore::SetLoggedInData("the session");
    oldBuild = FilesUnder(data.Path() / "build");
    oldDocs = FilesUnder(data.Path() / "docs");
  }

  void Write(const std::string& name, const std::string& content) const {
    fs::create_directories((data.Path() / name).parent_path());
    std::ofstream(data.Path() / name, std::ios::binary) << content;
  }
  fs::path Archive(const std::vector<ZipEntry>& entries) const {
    const auto bytes = velmora::testing::BuildZip(entries);
    const fs::path path = data.Path() / "build.zip";
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return path;
  }
  fs::path NewArchive() const {
    return Archive({{"build/index.html", "new page"},
                    {"build/js/app.js", "new script"},
                    {"docs/readme.txt", "new docs"}});
  }
  const std::map<std::string, std::string> newBuild = {{"index.html", "new page"},
                                                       {"js/app.js", "new script"}};
  const std::map<std::string, std::string> newDocs = {{"readme.txt", "new docs"}};

  void ExpectOld() const {
    EXPECT_EQ(FilesUnder(data.Path() / "build"), oldBuild);
    EXPECT_EQ(FilesUnder(data.Path() / "docs"), oldDocs);
    EXPECT_EQ(storage::PreferenceStore::GetHtmlVersion(), "1.0");
  }
  void ExpectNew() const {
    EXPECT_EQ(FilesUnder(data.Path() / "build"), newBuild);
    EXPECT_EQ(FilesUnder(data.Path() / "docs"), newDocs);
    EXPECT_EQ(storage::PreferenceStore::GetHtmlVersion(), "2.0");
  }
  void ExpectUntouchedNeighbours() const {
    EXPECT_EQ(velmora::testing::ReadFileText(data.Path() / "roulette/1.0/index.html"), "a game");
    EXPECT_EQ(storage::PreferenceStore::GetLoggedInData(), "the session");
    EXPECT_FALSE(fs::exists(data.Path() / storage::DataDirectoryLayout::kBundleWork));
  }

  velmora::testing::LogCapture log;
  velmora::testing::TempDir data;
  velmora::engine::Runtime runtime{data.Path()};
  std::map<std::string, std::string> oldBuild;
  std::map<std::string, std::string> oldDocs;
};

TEST_F(BundleInstallerTest, ReplacesEachTopLevelEntryWholeAndRecordsTheVersion) {
  const auto outcome = BundleInstaller(data.Path()).Install(NewArchive(), "2.0");
  ASSERT_TRUE(outcome.Ok()) << outcome.Message();
  // The old bundle's files that the new one lacks are gone with it.
  ExpectNew();
  ExpectUntouchedNeighbours();
}

TEST_F(BundleInstallerTest, AFailedUnpackOrReadLeavesTheOldBundleAndVersion) {
  const auto archive = velmora::testing::BuildZip(
      {{"build/index.html", std::string(50000, 'n')}, {"build/b.js", std::string(50000, 'b')}});
  const struct {
    const char* name;
    std::string bytes;  // written as build.zip; "" leaves no file at all
    const char* party;  // that the failure names
  } rows[] = {
      {"NotAnArchive", std::string(1000, 'x'), "archive"},
      {"Truncated", std::string(archive.begin(), archive.begin() + archive.size() / 2), "archive"},
      {"Missing", "", "disk"},
      {"JustTheMagic", "PK", "archive"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    fs::remove(data.Path() / "build.zip");
    if (!row.bytes.empty()) std::ofstream(data.Path() / "build.zip", std::ios::binary) << row.bytes;
    const auto outcome = BundleInstaller(data.Path()).Install(data.Path() / "build.zip", "2.0");
    EXPECT_FALSE(outcome.Ok());
    EXPECT_FALSE(outcome.Message().empty());
    EXPECT_EQ(outcome.Party(), row.party);
    ExpectOld();
    ExpectUntouchedNeighbours();
  }
}

TEST_F(BundleInstallerTest, AnArchiveBeyondItsLimitsIsRefusedWithTheReasonAndTheOldBundleKept) {
  BundleInstaller installer(data.Path());
  installer.limits.maxTotalBytes = 10;
  const auto outcome = installer.Install(NewArchive(), "2.0");
  EXPECT_FALSE(outcome.Ok());
  EXPECT_EQ(outcome.Message(),
            "The downloaded content could not be unpacked: refused archive: its files unpack to "
            "more than the 10 bytes allowed.");
  ExpectOld();
  ExpectUntouchedNeighbours();
}

TEST_F(BundleInstallerTest, AnArchiveNeverReplacesThePreferenceFiles) {
  const auto outcome = BundleInstaller(data.Path())
                           .Install(Archive({{"build/index.html", "new page"},
                                             {"HTML_VERSION.json", "9.9"},
                                             {"LOGGED_IN_DATA.json", "a planted session"},
                                             {"GameAndVersion.json", "[]"},
                                             {".bundle-update/commit", "9.9"}}),
                                    "2.0");
  ASSERT_TRUE(outcome.Ok()) << outcome.Message();
  EXPECT_EQ(storage::PreferenceStore::GetHtmlVersion(), "2.0");
  EXPECT_EQ(storage::PreferenceStore::GetLoggedInData(), "the session");
  EXPECT_FALSE(fs::exists(data.Path() / "GameAndVersion.json"));
  EXPECT_EQ(velmora::testing::ReadFileText(data.Path() / "build/index.html"), "new page");
  ExpectUntouchedNeighbours();
}

// Every fixed name of the data directory in one archive: each is taken from
// it but the names the layout has the installer protect.
TEST_F(BundleInstallerTest, AnArchiveReplacesEveryNameButTheOnesTheLayoutProtects) {
  using Layout = storage::DataDirectoryLayout;
  std::vector<ZipEntry> entries;
  for (const auto& entry : Layout::Entries()) {
    if (entry.kind == Layout::Kind::Pattern) continue;
    const std::string name(entry.name);
    entries.push_back(
        {entry.kind == Layout::Kind::Folder ? name + "/from-archive" : name, "from the archive"});
  }
  velmora::testing::TempDir incoming;
  const fs::path archive = incoming.Path() / "bundle.zip";
  const auto bytes = velmora::testing::BuildZip(entries);
  std::ofstream(archive, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));

  const auto outcome = BundleInstaller(data.Path()).Install(archive, "2.0");
  ASSERT_TRUE(outcome.Ok()) << outcome.Message();
  for (const auto& entry : Layout::Entries()) {
    if (entry.kind == Layout::Kind::Pattern) continue;
    fs::path path = data.Path() / entry.name;
    if (entry.kind == Layout::Kind::Folder) path /= "from-archive";
    const bool taken =
        fs::is_regular_file(path) && velmora::testing::ReadFileText(path) == "from the archive";
    EXPECT_EQ(taken, !Layout::Refuses(Layout::Reader::BundleInstaller, entry.name)) << entry.name;
  }
  EXPECT_EQ(storage::PreferenceStore::GetHtmlVersion(), "2.0");
  ExpectUntouchedNeighbours();
}

// A crash at any point of an installation, then the next start: the bundle
// in place is the old one or the new one, whole, and the recorded version
// names it. Every point at which the installer pauses is tried in turn.
TEST_F(BundleInstallerTest, AnInterruptionAnywhereIsFinishedOrUndoneByRecover) {
  std::vector<BundleInstaller::Step> steps;
  {
    velmora::testing::TempDir probeData;
    velmora::engine::Runtime probe{probeData.Path()};
    fs::copy(data.Path(), probeData.Path(), fs::copy_options::recursive);
    BundleInstaller installer(probeData.Path());
    installer.afterStep = [&](BundleInstaller::Step step) {
      steps.push_back(step);
      return true;
    };
    const auto archive = probeData.Path() / "build.zip";
    fs::copy_file(NewArchive(), archive, fs::copy_options::overwrite_existing);
    ASSERT_TRUE(installer.Install(archive, "2.0").Ok());
  }
  ASSERT_EQ(steps.size(), 7u);  // staged, committed, two entries moved aside and in, recorded

  const fs::path pristine = data.Path().string() + "-pristine";
  fs::copy(data.Path(), pristine, fs::copy_options::recursive);
  for (size_t stop = 0; stop < steps.size(); ++stop) {
    SCOPED_TRACE("interrupted after step " + std::to_string(stop));
    fs::remove_all(data.Path());
    fs::copy(pristine, data.Path(), fs::copy_options::recursive);
    const auto archive = NewArchive();
    BundleInstaller crashing(data.Path());
    size_t seen = 0;
    crashing.afterStep = [&](BundleInstaller::Step) { return seen++ != stop; };
    ASSERT_FALSE(crashing.Install(archive, "2.0").Ok());

    ASSERT_TRUE(BundleInstaller(data.Path()).Recover());
    if (steps[stop] == BundleInstaller::Step::Staged) {
      ExpectOld();
    } else {
      ExpectNew();
    }
    ExpectUntouchedNeighbours();
  }
  fs::remove_all(pristine);
}

TEST_F(BundleInstallerTest, RecoverRemovesUncommittedStagingAndALaterInstallWorks) {
  // A kill in the middle of unpacking leaves half a staged bundle.
  Write(".bundle-update/staged/build/index.html", "half");
  Write(".bundle-update/staged/build/.tmp-x", "torn");
  ASSERT_TRUE(BundleInstaller(data.Path()).Recover());
  ExpectOld();
  ExpectUntouchedNeighbours();

  Write(".bundle-update/staged/build/stale.js", "from an interrupted run");
  const auto outcome = BundleInstaller(data.Path()).Install(NewArchive(), "2.0");
  ASSERT_TRUE(outcome.Ok()) << outcome.Message();
  ExpectNew();
}

TEST_F(BundleInstallerTest, NothingToRecoverChangesNothing) {
  ASSERT_TRUE(BundleInstaller(data.Path()).Recover());
  ExpectOld();
  ExpectUntouchedNeighbours();
}

}  // namespace
}  // namespace velmora::update
