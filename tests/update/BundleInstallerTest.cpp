/*
 * Installs web bundles synchronously into a temporary data directory and checks that the result is
 * either the old bundle or the new one, whole. The fixture lays down two bundle folders, an
 * installed game and stored preferences, then snapshots the bundle folders as path-to-content
 * maps. Tests call Install or Recover and compare those maps and the recorded version through
 * ExpectOld or ExpectNew, so a mix of both bundles fails either check. ExpectUntouchedNeighbours
 * covers what an installation must not disturb and that no work folder remains.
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

namespace velmora::update {
namespace {

namespace fs = std::filesystem;
using velmora::testing::ZipEntry;

// Compared exactly by the refusal tests: an archive that names a reserved entry gives the same
// message as a corrupt one, and the specific reason appears in the log.
const std::string kDamaged = "The downloaded content is damaged and could not be unpacked.";

// Every regular file under `root`, by its path relative to it.
std::map<std::string, std::string> FilesUnder(const fs::path& root) {
  std::map<std::string, std::string> files;
  // Iterating a missing directory throws, so a root that does not exist counts as having no files.
  if (!fs::exists(root)) return files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    // Directories are not listed, so an empty folder left behind does not show up in a comparison.
    if (entry.is_regular_file()) {
      // The generic form uses forward slashes on every platform, which lets the keys match
      // literals such as "js/app.js".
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
    // Taken after the writes above and before a test runs; ExpectOld compares against these
    // snapshots.
    oldBuild = FilesUnder(data.Path() / "build");
    oldDocs = FilesUnder(data.Path() / "docs");
  }

  void Write(const std::string& name, const std::string& content) const {
    // An output stream does not create folders and would fail silently without this.
    fs::create_directories((data.Path() / name).parent_path());
    std::ofstream(data.Path() / name, std::ios::binary) << content;
  }
  fs::path Archive(const std::vector<ZipEntry>& entries) const {
    const auto bytes = velmora::testing::BuildZip(entries);
    const fs::path path = data.Path() / "build.zip";
    // Binary mode and an explicit length keep the zip's bytes as they are, zeros included. The
    // temporary stream closes at the end of the statement, so the file is complete when its path
    // is returned.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return path;
  }
  // Chosen to tell replacement from merging: `build` changes index.html, adds js/app.js and lacks
  // the old css/site.css, so a merged folder would still hold the stylesheet and fail ExpectNew.
  fs::path NewArchive() const {
    return Archive({{"build/index.html", "new page"},
                    {"build/js/app.js", "new script"},
                    {"docs/readme.txt", "new docs"}});
  }
  const std::map<std::string, std::string> newBuild = {{"index.html", "new page"},
                                                       {"js/app.js", "new script"}};
  const std::map<std::string, std::string> newDocs = {{"readme.txt", "new docs"}};

  // Whole maps are compared, so a file too many fails as surely as a missing or changed one.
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
  // Meant for after an Install or Recover has returned, since it also requires the work folder to
  // be gone.
  void ExpectUntouchedNeighbours() const {
    EXPECT_EQ(velmora::testing::ReadFileText(data.Path() / "roulette/1.0/index.html"), "a game");
    EXPECT_EQ(storage::PreferenceStore::GetLoggedInData(), "the session");
    EXPECT_FALSE(fs::exists(data.Path() / storage::DataDirectoryLayout::kBundleWork));
  }

  velmora::testing::LogCapture log;
  // Declared before `runtime`, which is built from its path and is destroyed first.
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
    // Without this the "Missing" row would find the truncated file of the row before and fail as
    // "archive" instead of "disk".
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
  // The three files hold 8, 10 and 8 bytes: none exceeds 10 alone, but together they come to 26,
  // so it is the total that is refused.
  installer.limits.maxTotalBytes = 10;
  const auto outcome = installer.Install(NewArchive(), "2.0");
  EXPECT_FALSE(outcome.Ok());
  EXPECT_EQ(outcome.Message(),
            "The downloaded content could not be unpacked: refused archive: its files unpack to "
            "more than the 10 bytes allowed.");
  ExpectOld();
  ExpectUntouchedNeighbours();
}

// A bundle that would replace the preference files is refused whole, as a
// damaged archive is: nothing of it is installed.
TEST_F(BundleInstallerTest, AnArchiveWithThePreferenceFilesIsRefusedWhole) {
  const auto outcome = BundleInstaller(data.Path())
                           .Install(Archive({{"build/index.html", "new page"},
                                             {"HTML_VERSION.json", "9.9"},
                                             {"LOGGED_IN_DATA.json", "a planted session"},
                                             {"GameAndVersion.json", "[]"},
                                             {".bundle-update/commit", "9.9"}}),
                                    "2.0");
  EXPECT_FALSE(outcome.Ok());
  EXPECT_EQ(outcome.Party(), "archive");
  EXPECT_EQ(outcome.Message(), kDamaged);
  EXPECT_EQ(storage::PreferenceStore::GetLoggedInData(), "the session");
  // The fixture never writes this file, so finding it would mean an entry had been unpacked into
  // place.
  EXPECT_FALSE(fs::exists(data.Path() / "GameAndVersion.json"));
  ExpectOld();
  ExpectUntouchedNeighbours();
}

// Each name the shell keeps for itself, each hidden name and an installed
// game's folder, beside a good bundle: the archive is refused whole with the
// damaged archive's message, what stands under that name is untouched, and
// the log names the entry.
TEST_F(BundleInstallerTest, AnArchiveNamingAnythingOfTheShellsIsRefusedWhole) {
  using Layout = storage::DataDirectoryLayout;
  // Recording the game is what reserves the name "roulette"; the end of the test clears the record
  // and installs the same name.
  storage::PreferenceStore::SetGames({backend::Game{"roulette", 1.0f, "http://127.0.0.1/r.zip"}});
  std::vector<std::string> names = {".well-known", ".x.tmp-0123456789ab", "roulette"};
  // Reading the names from the layout means a fixed name added there is tested without a change
  // here.
  for (const auto& entry : Layout::Entries()) {
    if (entry.kind != Layout::Kind::Pattern && entry.name != Layout::kBundleFolder) {
      names.emplace_back(entry.name);
    }
  }
  // The archive is built outside the data directory, so writing it cannot overwrite one of the
  // names under test.
  velmora::testing::TempDir incoming;
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    // Names that stand for folders get a file nested inside them, the others are sent as plain
    // files. A folder added to the layout has to be added here to be tested as one.
    const bool folder = name == "roulette" || name == ".well-known" ||
                        name == Layout::kBrowserProfile || name == Layout::kDemoBackend ||
                        name == Layout::kBundleWork;
    const std::string entryName = folder ? name + "/1.0/index.html" : name;
    const auto gamesBefore = FilesUnder(data.Path() / "roulette");
    std::vector<ZipEntry> entries = {{"build/index.html", "new page"},
                                     {"docs/readme.txt", "new docs"},
                                     {entryName, "from the archive"}};
    const auto bytes = velmora::testing::BuildZip(entries);
    const fs::path archive = incoming.Path() / "bundle.zip";
    std::ofstream(archive, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    const auto outcome = BundleInstaller(data.Path()).Install(archive, "2.0");
    EXPECT_FALSE(outcome.Ok());
    EXPECT_EQ(outcome.Party(), "archive");
    EXPECT_EQ(outcome.Message(), kDamaged);
    // The target may not have existed before, so the check is only that the archive's text did not
    // arrive there.
    EXPECT_NE(velmora::testing::ReadFileText(data.Path() / entryName), "from the archive");
    EXPECT_EQ(FilesUnder(data.Path() / "roulette"), gamesBefore);
    EXPECT_TRUE(log.Contains("The web bundle is not installed: its top-level \"" + name +
                             "\" is the shell's own"));
    ExpectOld();
    ExpectUntouchedNeighbours();
  }
  // A game that is not recorded has no folder of its own: its name is the bundle's.
  storage::PreferenceStore::SetGames({});
  // The fixture's game folder is still on disk here, so it is the record and not the folder's
  // presence that decides.
  const auto outcome = BundleInstaller(data.Path())
                           .Install(Archive({{"build/index.html", "new page"},
                                             {"roulette/1.0/index.html", "the bundle's"}}),
                                    "2.0");
  ASSERT_TRUE(outcome.Ok()) << outcome.Message();
  EXPECT_EQ(velmora::testing::ReadFileText(data.Path() / "roulette/1.0/index.html"),
            "the bundle's");
}

// A crash at any point of an installation, then the next start: the bundle
// in place is the old one or the new one, whole, and the recorded version
// names it. Every point at which the installer pauses is tried in turn.
TEST_F(BundleInstallerTest, AnInterruptionAnywhereIsFinishedOrUndoneByRecover) {
  // Filled by one complete run on a copy of the data; the loop below then stops once at each
  // recorded position.
  std::vector<BundleInstaller::Step> steps;
  {
    velmora::testing::TempDir probeData;
    velmora::engine::Runtime probe{probeData.Path()};
    // Without an overwrite option this copy throws on a file that already exists, so it runs
    // before anything is installed in the probe directory.
    fs::copy(data.Path(), probeData.Path(), fs::copy_options::recursive);
    BundleInstaller installer(probeData.Path());
    // Returning true lets the installation go on; returning false makes it stop there as if it had
    // crashed.
    installer.afterStep = [&](BundleInstaller::Step step) {
      steps.push_back(step);
      return true;
    };
    const auto archive = probeData.Path() / "build.zip";
    fs::copy_file(NewArchive(), archive, fs::copy_options::overwrite_existing);
    ASSERT_TRUE(installer.Install(archive, "2.0").Ok());
  }
  // staged, committed, two entries moved aside and in, recorded, the previous bundle kept
  ASSERT_EQ(steps.size(), 8u);

  // Appending to the string names a sibling of the data directory, so clearing that directory
  // leaves the copy intact.
  const fs::path pristine = data.Path().string() + "-pristine";
  fs::copy(data.Path(), pristine, fs::copy_options::recursive);
  for (size_t stop = 0; stop < steps.size(); ++stop) {
    SCOPED_TRACE("interrupted after step " + std::to_string(stop));
    fs::remove_all(data.Path());
    fs::copy(pristine, data.Path(), fs::copy_options::recursive);
    const auto archive = NewArchive();
    BundleInstaller crashing(data.Path());
    size_t seen = 0;
    // Counts from zero: with stop = 2 the first two calls return true and the third returns false.
    // Even a stop after the last step makes Install report failure.
    crashing.afterStep = [&](BundleInstaller::Step) { return seen++ != stop; };
    ASSERT_FALSE(crashing.Install(archive, "2.0").Ok());

    // A new installer has only the disk to go by, as after a restart.
    ASSERT_TRUE(BundleInstaller(data.Path()).Recover());
    // Staged comes before the commit, so the update is undone; from Committed on, Recover has to
    // finish it.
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
  // No `commit` file is written beside `staged`, so this is a run that ended before its commit.
  Write(".bundle-update/staged/build/.tmp-x", "torn");
  ASSERT_TRUE(BundleInstaller(data.Path()).Recover());
  ExpectOld();
  ExpectUntouchedNeighbours();

  // Recover is not called this time: Install itself has to clear the old staging, or stale.js
  // would end up in `build` and fail ExpectNew.
  Write(".bundle-update/staged/build/stale.js", "from an interrupted run");
  const auto outcome = BundleInstaller(data.Path()).Install(NewArchive(), "2.0");
  ASSERT_TRUE(outcome.Ok()) << outcome.Message();
  ExpectNew();
}

TEST_F(BundleInstallerTest, NothingToRecoverChangesNothing) {
  // True also when there was nothing to do, so the result does not tell whether anything was
  // repaired.
  ASSERT_TRUE(BundleInstaller(data.Path()).Recover());
  ExpectOld();
  ExpectUntouchedNeighbours();
}

}  // namespace
}  // namespace velmora::update
