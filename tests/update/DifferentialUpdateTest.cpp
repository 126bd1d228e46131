/*
 * Runs updates against a local HTTP server and checks that the changed files alone are fetched,
 * yet the result equals what the whole archive would install. A typical test installs a first
 * bundle, publishes a second one, routes the versions answer to it, runs the app's first scene to
 * the dashboard and then compares files, version, kept manifest and the server's request counts.
 * Those counts show which way was taken: file by file, or the archive as a fallback when the
 * manifest or a file is bad. Other tests use the installer or the update object directly, for
 * crashes, refusals and destruction during a fetch.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <ostream>
#include <random>
#include <string>

#include "storage/PreferenceStore.h"
#include "support/BundlePush.h"
#include "support/HeldUnpack.h"
#include "support/UpdateFixture.h"
#include "update/BundleInstaller.h"
#include "update/DifferentialUpdate.h"
#include "update/InstalledBundleManifest.h"
#include "update/RejectedBundle.h"

namespace velmora::testing {
namespace {

namespace fs = std::filesystem;
using update::DifferentialUpdate;

// Offer routes the versions answer here, and the fallback test leaves this address out when it
// looks for unexpected requests.
constexpr const char* kVersions = "/api/v1/versions";

BundleFiles OldBundle() {
  return {{"build/index.html", "old page"},
          {"build/js/app.js", "shared script"},
          {"build/css/site.css", "shared style"},
          {"build/old-only.js", "old script"},
          {"build/img/logo.png", "old logo"}};
}

// Two files changed (one of the same size), one new with a name that needs
// encoding, one gone, two unchanged.
BundleFiles NewBundle() {
  return {{"build/index.html", "new page, longer"},
          {"build/js/app.js", "shared script"},
          {"build/css/site.css", "shared style"},
          {"build/img/logo.png", "new logo"},
          {"build/fonts/a font.woff", "font bytes"}};
}

class DifferentialUpdateTest : public UpdateFixture {
 protected:
  // Installs `files` as version 1.0 through a whole archive, as a player has it.
  void Install(const BundleFiles& files) {
    WriteDataFile("v1.zip", ArchiveOf(files));
    ASSERT_TRUE(update::BundleInstaller(data.Path()).Install(DataFile("v1.zip"), "1.0").Ok());
    // The archive was just a means of installing, so it is removed to leave the data directory as
    // it is on a player's device.
    fs::remove(DataFile("v1.zip"));
  }
  // Must come before StartApp, because the first scene asks for the versions answer. With an empty
  // hash the answer names none, and the manifest is then taken without that check.
  void Offer(const PublishedBundle& published, const std::string& manifestSha256 = "") {
    backend->Route(kVersions, Reply().Body(published.VersionsBody(*backend, manifestSha256)));
  }
  // Runs the first scene until `version` is recorded, with no alert on the
  // way and the bar full then, and on until the dashboard comes.
  void RunToDashboard(const std::string& version = "2.0") {
    StartApp();
    // Waiting for either the version or an alert makes a failed update end here at once with the
    // alert's text, rather than at the time limit.
    ASSERT_TRUE(RunUntil(
        [&] { return storage::PreferenceStore::GetHtmlVersion() == version || AlertShowing(); }));
    ASSERT_FALSE(AlertShowing()) << AlertMessage();
    EXPECT_EQ(screens.bundleSlider->GetValue(), 100.0f);
    ASSERT_TRUE(RunUntil([&] { return dashboardLoads > 0; }));
  }
  fs::path KeptManifest() const { return update::InstalledBundleManifest::PathIn(data.Path()); }
  std::string KeptManifestText() const {
    return ReadDataFile(".update-state/installed-manifest.json");
  }
  // The new version is in place, whole, as a whole-archive install leaves it.
  void ExpectInstalled(const BundleFiles& files, const std::string& version) {
    // The comparison covers the whole build folder, so a file left over from the old bundle fails
    // it just as a missing or altered one does.
    EXPECT_EQ(FilesUnder(DataFile("build")), UnpackedArchive(files));
    EXPECT_EQ(storage::PreferenceStore::GetHtmlVersion(), version);
    // Compared as text, so a manifest kept after a differential update must match, byte for byte,
    // the one computed for the same files.
    EXPECT_EQ(KeptManifestText(), ManifestOf(files, version).ToJson());
    EXPECT_FALSE(fs::exists(DataFile(".update-state/differential")));
    EXPECT_FALSE(fs::exists(DataFile(".bundle-update")));
  }
};

TEST_F(DifferentialUpdateTest, AWholeArchiveInstallKeepsTheBundlesManifest) {
  Install(OldBundle());
  EXPECT_EQ(KeptManifestText(), ManifestOf(OldBundle(), "1.0").ToJson());
  // Masking with perms::all and comparing for equality demands exactly owner read, write and
  // execute; a single bit for group or others fails the test.
  EXPECT_EQ(fs::status(DataFile(".update-state")).permissions() & fs::perms::all,
            fs::perms::owner_all);
}

// Writes `files` into the folder `folder` of the data directory, as a
// differential update assembles them.
void Stage(const fs::path& folder, const BundleFiles& files) {
  for (const auto& [path, content] : files) {
    fs::create_directories((folder / path).parent_path());
    std::ofstream(folder / path, std::ios::binary) << content;
  }
}

TEST_F(DifferentialUpdateTest,
       AStagedBundleCommittedBeforeACrashIsFinishedWithItsManifestComputed) {
  Install(OldBundle());
  Stage(DataFile("assembled"), NewBundle());
  update::BundleInstaller installer(data.Path());
  // Returning false ends the installation right after the commit, as a crash would: the decision
  // for the new bundle is on disk, but its files are not yet in place.
  installer.afterStep = [](update::BundleInstaller::Step step) {
    return step != update::BundleInstaller::Step::Committed;
  };
  ASSERT_FALSE(
      installer.InstallStaged(DataFile("assembled"), "2.0", ManifestOf(NewBundle(), "2.0")).Ok());
  // The old bundle's manifest went before the commit: it never stands beside the new bundle.
  EXPECT_FALSE(fs::exists(KeptManifest()));
  ASSERT_TRUE(update::BundleInstaller(data.Path()).Recover());
  EXPECT_EQ(FilesUnder(DataFile("build")), UnpackedArchive(NewBundle()));
  EXPECT_EQ(storage::PreferenceStore::GetHtmlVersion(), "2.0");
  // Read is called before the file itself is checked, so the manifest may be written by the
  // recovery or by this call. Either way it must equal the one given to the installation that was
  // cut off.
  EXPECT_EQ(update::InstalledBundleManifest::Read(data.Path(), "2.0").ToJson(),
            ManifestOf(NewBundle(), "2.0").ToJson());
  EXPECT_EQ(KeptManifestText(), ManifestOf(NewBundle(), "2.0").ToJson());
}

TEST_F(DifferentialUpdateTest, AStagedBundleNamingTheShellsOwnFileIsRefusedWhole) {
  Install(OldBundle());
  BundleFiles hostile = NewBundle();
  // The manifest made below lists this file with its true size and hash, so the name alone can be
  // the reason for the refusal.
  hostile["GameAndVersion.json"] = "{}";
  Stage(DataFile("assembled"), hostile);
  const auto installed =
      update::BundleInstaller(data.Path())
          .InstallStaged(DataFile("assembled"), "2.0", ManifestOf(hostile, "2.0"));
  EXPECT_FALSE(installed.Ok());
  EXPECT_EQ(FilesUnder(DataFile("build")), UnpackedArchive(OldBundle()));
  EXPECT_EQ(storage::PreferenceStore::GetHtmlVersion(), "1.0");
  EXPECT_FALSE(fs::exists(DataFile("GameAndVersion.json")));
  EXPECT_FALSE(fs::exists(DataFile(".bundle-update")));
}

struct KeptRow {
  const char* name;
  bool keepManifest;
};
// GoogleTest prints a parameter through this operator; without it the raw bytes of the struct
// would appear in the messages.
std::ostream& operator<<(std::ostream& out, const KeptRow& row) { return out << row.name; }

class DifferentialPush : public DifferentialUpdateTest,
                         public ::testing::WithParamInterface<KeptRow> {};

TEST_P(DifferentialPush, FetchesOnlyTheChangedFilesAndInstallsWhatTheArchiveWould) {
  Install(OldBundle());
  // With the kept manifest gone, the update has to compute one from the installed files, and the
  // outcome and the requests must stay the same.
  if (!GetParam().keepManifest) fs::remove(KeptManifest());
  const PublishedBundle push = Publish(*backend, "/push", NewBundle(), "2.0");
  Offer(push);
  RunToDashboard();
  ExpectInstalled(NewBundle(), "2.0");
  EXPECT_FALSE(fs::exists(DataFile("build/old-only.js")));
  EXPECT_EQ(push.RequestsFor(*backend, push.archiveTarget), 0u);
  EXPECT_EQ(push.RequestsFor(*backend, push.manifestTarget), 1u);
  // The page, the logo and the font differ or are new. The script and the style sheet are
  // unchanged and are reused from the installed bundle, so the count stays at three.
  EXPECT_EQ(push.FileRequests(*backend), 3u);
  for (const char* target :
       {"/push/build/index.html", "/push/build/img/logo.png", "/push/build/fonts/a%20font.woff"}) {
    EXPECT_EQ(push.RequestsFor(*backend, target), 1u) << target;
  }
}

// The row names become part of the test names, for which GoogleTest accepts letters, digits and
// underscores, so they contain no spaces.
INSTANTIATE_TEST_SUITE_P(Rows, DifferentialPush,
                         ::testing::Values(KeptRow{"ManifestKept", true},
                                           KeptRow{"ManifestComputedFromDisk", false}),
                         [](const ::testing::TestParamInfo<KeptRow>& info) {
                           return info.param.name;
                         });

// The links and a manifest computed from disk are file work: the splash's
// frames go on while they run, and the fetches wait for the plan.
TEST_F(DifferentialUpdateTest, ThePlanRunsBesideTheFramesAndTheFetchesFollowIt) {
  Install(OldBundle());
  // Removing the manifest makes the plan read and hash the installed files, which is the slow case
  // that must not hold up the frames.
  fs::remove(KeptManifest());
  const PublishedBundle push = Publish(*backend, "/push", NewBundle(), "2.0");
  Offer(push);
  // Has to exist before the app starts, since it catches the file work when it begins and holds it
  // until Release.
  HeldUnpack held;
  StartApp();
  ASSERT_TRUE(RunUntil([&] { return held.Entered(); }));
  EXPECT_FALSE(held.OnMainThread());
  const unsigned long long framesBefore = runtime.FrameCount();
  RunTo(runtime.Time() + 1.0);
  // The plan is still held at this point, so a rising frame count shows that the main loop does
  // not wait for it. No file may have been requested, as it is not yet known which ones are
  // needed.
  EXPECT_GT(runtime.FrameCount(), framesBefore);
  EXPECT_EQ(push.FileRequests(*backend), 0u);
  EXPECT_EQ(storage::PreferenceStore::GetHtmlVersion(), "1.0");
  held.Release();
  ASSERT_TRUE(RunUntil(
      [&] { return storage::PreferenceStore::GetHtmlVersion() == "2.0" || AlertShowing(); }));
  ASSERT_FALSE(AlertShowing()) << AlertMessage();
  ExpectInstalled(NewBundle(), "2.0");
  EXPECT_EQ(push.FileRequests(*backend), 3u);
}

TEST_F(DifferentialUpdateTest, AKeptManifestOfAnotherVersionIsComputedAgainFromDisk) {
  Install(OldBundle());
  // A manifest left by some other version claims the installed script is
  // already the new one; only the bytes on disk may decide.
  BundleFiles next = NewBundle();
  next["build/js/app.js"] = "SHARED SCRIPT";
  BundleFiles claimed = OldBundle();
  claimed["build/js/app.js"] = "SHARED SCRIPT";
  // Replaces the manifest of 1.0 with one labelled 0.9. If it were believed, js/app.js would look
  // up to date, the script would not be fetched and the old bytes would end up in the new bundle.
  update::InstalledBundleManifest::Keep(data.Path(), ManifestOf(claimed, "0.9"));
  const PublishedBundle push = Publish(*backend, "/push", next, "2.0");
  Offer(push);
  RunToDashboard();
  ExpectInstalled(next, "2.0");
  EXPECT_EQ(push.RequestsFor(*backend, "/push/build/js/app.js"), 1u);
  EXPECT_EQ(push.RequestsFor(*backend, push.archiveTarget), 0u);
}

TEST_F(DifferentialUpdateTest, APushThatOnlyRemovesFilesFetchesNoFile) {
  Install(OldBundle());
  BundleFiles next = OldBundle();
  next.erase("build/old-only.js");
  const PublishedBundle push = Publish(*backend, "/push", next, "2.0");
  Offer(push);
  RunToDashboard();
  ExpectInstalled(next, "2.0");
  // All the files in the new manifest are already installed with the same content, so the new
  // bundle is assembled without a single download.
  EXPECT_EQ(push.FileRequests(*backend), 0u);
  EXPECT_EQ(push.RequestsFor(*backend, push.archiveTarget), 0u);
}

TEST_F(DifferentialUpdateTest, ADifferentialPushIsRolledBackLikeAnArchiveAndItsOfferRemembered) {
  Install(OldBundle());
  const PublishedBundle push = Publish(*backend, "/push", NewBundle(), "2.0");
  Offer(push);
  RunToDashboard();
  ExpectInstalled(NewBundle(), "2.0");
  // The page failed its first load: the bundle it replaced comes back whole,
  // hard-linked files and all, and the offer is not taken again.
  update::BundleInstaller installer(data.Path());
  ASSERT_TRUE(installer.OnTrial());
  ASSERT_TRUE(installer.Rollback().Ok());
  EXPECT_EQ(FilesUnder(DataFile("build")), UnpackedArchive(OldBundle()));
  EXPECT_EQ(storage::PreferenceStore::GetHtmlVersion(), "1.0");
  // The rejection is recorded under the archive's address although the archive was never fetched,
  // because that address identifies the offer whichever way it was taken.
  EXPECT_TRUE(
      update::RejectedBundle::Matches(data.Path(), "2.0", backend->Url(push.archiveTarget)));
}

TEST_F(DifferentialUpdateTest, AFirstInstallTakesTheArchive) {
  // There is no installed bundle to reuse files from, so the manifest is not even asked for.
  const PublishedBundle push = Publish(*backend, "/push", NewBundle(), "2.0");
  Offer(push);
  RunToDashboard();
  ExpectInstalled(NewBundle(), "2.0");
  EXPECT_EQ(push.RequestsFor(*backend, push.archiveTarget), 1u);
  EXPECT_EQ(push.RequestsFor(*backend, push.manifestTarget), 0u);
  EXPECT_EQ(push.FileRequests(*backend), 0u);
}

// A manifest of NewBundle() at `version` with one more entry at `path`.
std::string ManifestWith(const std::string& path, const std::string& version = "2.0") {
  nlohmann::json manifest = nlohmann::json::parse(ManifestOf(NewBundle(), version).ToJson());
  manifest["files"].push_back({{"path", path}, {"size", 3}, {"sha256", text::Sha256::Of("abc")}});
  return manifest.dump();
}

// One way to break a published push. The spoil function runs after Publish, so the routes it sets
// replace the good ones before the app starts.
struct FallbackRow {
  const char* name;
  // Spoils the published push; returns the manifest hash the answer gives ("" for none).
  std::function<std::string(TestHttpServer&, const PublishedBundle&)> spoil;
  // Whether the fault shows only in a fetched file; otherwise the manifest
  // is refused before any file is asked for.
  bool inAFile = false;
};
std::ostream& operator<<(std::ostream& out, const FallbackRow& row) { return out << row.name; }

std::function<std::string(TestHttpServer&, const PublishedBundle&)> ServeManifest(
    std::string text) {
  // The text is captured by value because the function is stored in the test parameter and runs
  // long after this call has returned. The empty result means that the versions answer carries no
  // hash.
  return [text](TestHttpServer& server, const PublishedBundle& push) {
    server.Route(push.manifestTarget, Reply().Body(text));
    return std::string();
  };
}
std::function<std::string(TestHttpServer&, const PublishedBundle&)> ServeFile(std::string target,
                                                                              Reply reply) {
  return [target, reply](TestHttpServer& server, const PublishedBundle&) {
    server.Route(target, reply);
    return std::string();
  };
}
std::function<std::string(TestHttpServer&, const PublishedBundle&)> AnswerHash(std::string hash) {
  // Leaves the server as it is: the manifest is intact, and the hash announced for it is what does
  // not fit.
  return [hash](TestHttpServer&, const PublishedBundle&) { return hash; };
}

class DifferentialFallback : public DifferentialUpdateTest,
                             public ::testing::WithParamInterface<FallbackRow> {};

TEST_P(DifferentialFallback, TakesTheWholeArchiveAndInstallsIt) {
  Install(OldBundle());
  const PublishedBundle push = Publish(*backend, "/push", NewBundle(), "2.0");
  Offer(push, GetParam().spoil(*backend, push));
  RunToDashboard();
  ExpectInstalled(NewBundle(), "2.0");
  EXPECT_EQ(push.RequestsFor(*backend, push.archiveTarget), 1u);
  // One request for the manifest and one for the archive: the update neither repeats the failed
  // attempt nor skips it.
  EXPECT_EQ(push.RequestsFor(*backend, push.manifestTarget), 1u);
  std::size_t others = 0;
  for (const auto& request : backend->Requests()) {
    // Each comparison chain yields 0 or 1, so this counts the requests that went to none of the
    // three known addresses, including those for paths a bad manifest named.
    others += request.target != kVersions && request.target != push.manifestTarget &&
              request.target != push.archiveTarget;
  }
  if (GetParam().inAFile) {
    // The number of files asked for depends on how far the other fetches had come when the bad one
    // was noticed, so just a minimum is checked.
    EXPECT_GT(push.FileRequests(*backend), 0u);
  } else {
    EXPECT_EQ(others, 0u);
  }
  // Nothing the hostile manifest named was written anywhere.
  EXPECT_FALSE(fs::exists(data.Path().parent_path() / "escaped"));
  EXPECT_FALSE(fs::exists(DataFile("escaped")));
  // No session was ever stored in this test, so a value here would mean that the entry named after
  // the shell's session file had been written.
  EXPECT_EQ(storage::PreferenceStore::GetLoggedInData(), "");
}

// The rows differ in where the fault shows. Those marked true have a good manifest and one bad
// file: "new page, LONGER" has the expected 16 bytes and is told apart by its hash alone, "new
// logo!" has 9 bytes instead of 8, and the cut-short reply announces 16 bytes but sends 3. The
// others must be refused by the manifest's text, version, paths or hash. The path with a zero byte
// is given its length, 17, since a C string would end after "escaped".
INSTANTIATE_TEST_SUITE_P(
    Rows, DifferentialFallback,
    ::testing::Values(
        FallbackRow{"ManifestNotJson", ServeManifest("{\"version\": \"2.0\", \"files\": [")},
        FallbackRow{"ManifestStatus500",
                    [](TestHttpServer& server, const PublishedBundle& push) {
                      server.Route(push.manifestTarget, Reply().Status(500).Body("broken"));
                      return std::string();
                    }},
        FallbackRow{"ParentSegment", ServeManifest(ManifestWith("build/../../escaped"))},
        FallbackRow{"AbsolutePath", ServeManifest(ManifestWith("/tmp/escaped"))},
        FallbackRow{"Backslash", ServeManifest(ManifestWith("build\\..\\..\\escaped"))},
        FallbackRow{"Nul", ServeManifest(ManifestWith(std::string("build/escaped\0.js", 17)))},
        FallbackRow{"TheShellsOwnFile", ServeManifest(ManifestWith("LOGGED_IN_DATA.json"))},
        FallbackRow{"TheUpdateState", ServeManifest(ManifestWith(".update-state/escaped"))},
        FallbackRow{"AnotherVersion", ServeManifest(ManifestOf(NewBundle(), "3.0").ToJson())},
        FallbackRow{"WrongManifestHash", AnswerHash(text::Sha256::Of("another manifest"))},
        FallbackRow{"MalformedManifestHash", AnswerHash("not-a-hash")},
        FallbackRow{"FileOfOtherBytes",
                    ServeFile("/push/build/index.html", Reply().Body("new page, LONGER")), true},
        FallbackRow{"FileOfOtherSize",
                    ServeFile("/push/build/img/logo.png", Reply().Body("new logo!")), true},
        FallbackRow{"FileMissing",
                    ServeFile("/push/build/fonts/a%20font.woff", Reply().Status(404)), true},
        FallbackRow{"FileCutShort",
                    ServeFile("/push/build/index.html", Reply().Body("new").Announce(16)), true}),
    [](const ::testing::TestParamInfo<FallbackRow>& info) { return info.param.name; });

TEST_F(DifferentialUpdateTest, AManifestWhoseHashMatchesIsTakenInEitherCase) {
  Install(OldBundle());
  const PublishedBundle push = Publish(*backend, "/push", NewBundle(), "2.0");
  std::string hash = push.ManifestSha256();
  // toupper is undefined for negative values, which a plain char can hold, hence the cast to
  // unsigned char.
  for (char& c : hash) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  Offer(push, hash);
  RunToDashboard();
  ExpectInstalled(NewBundle(), "2.0");
  // A refused hash would have led to the archive as well as to an installed bundle, so this count
  // is what proves that the manifest was accepted.
  EXPECT_EQ(push.RequestsFor(*backend, push.archiveTarget), 0u);
}

// Many files of the same size, of which the named share changes.
struct BigBundles {
  BundleFiles before;
  BundleFiles after;
  // The total size of the numbered files. The small index.html is left out of it.
  std::uint64_t bytes = 0;
};
// Changes the first `changed` of the files. fileBytes must be at least 1, since a byte in the
// middle of each changed file is altered.
BigBundles Bundles(std::size_t files, std::size_t fileBytes, std::size_t changed) {
  // The fixed seed gives the same contents on each run, so the byte counts do not vary between
  // runs.
  std::mt19937 random(7);
  BigBundles bundles;
  for (std::size_t i = 0; i < files; ++i) {
    std::string content(fileBytes, '\0');
    for (char& c : content) c = static_cast<char>(random());
    const std::string path = "build/assets/part-" + std::to_string(i) + ".bin";
    bundles.before[path] = content;
    // Combining a byte with a nonzero value by XOR always alters it. The size stays the same, so
    // the change shows in the hash alone.
    if (i < changed) content[fileBytes / 2] ^= 0x5a;
    bundles.after[path] = content;
    bundles.bytes += fileBytes;
  }
  bundles.before["build/index.html"] = bundles.after["build/index.html"] = "page";
  return bundles;
}

TEST_F(DifferentialUpdateTest, APushChangingFivePercentOfTheBytesFetchesAtMostSevenPercent) {
  // 40 files of 25,000 bytes make 1,000,000 bytes. Two changed files are 50,000 of them, or five
  // percent, which leaves 20,000 bytes beneath the limit of seven percent for the rest of the
  // traffic.
  const BigBundles bundles = Bundles(40, 25000, 2);
  Install(bundles.before);
  const PublishedBundle push = Publish(*backend, "/push", bundles.after, "2.0");
  Offer(push);
  RunToDashboard();
  ExpectInstalled(bundles.after, "2.0");
  EXPECT_EQ(push.FileRequests(*backend), 2u);
  const std::uint64_t served = push.BytesServed(*backend, 0);
  // Both sides are multiplied instead of divided, so integer rounding cannot hide a small excess.
  EXPECT_LE(served * 100, bundles.bytes * 7) << served << " of " << bundles.bytes;
}

TEST_F(DifferentialUpdateTest, FetchesSeveralFilesAtOnceAndShowsTheShareOfTheBytesToFetch) {
  // Twice the number of parallel fetches, so the downloads come in two full batches; as many files
  // again stay unchanged.
  const std::size_t changed = 2 * DifferentialUpdate::kParallelFetches;
  const BigBundles bundles = Bundles(2 * changed, 1000, changed);
  Install(bundles.before);
  const PublishedBundle push = Publish(*backend, "/push", bundles.after, "2.0");
  auto gate = std::make_shared<PieceGate>();
  for (const auto& [path, content] : bundles.after) {
    if (bundles.before.at(path) != content) {
      // Each gated reply is one piece as long as the file, so every released piece lets one file
      // through. The route replaces the ungated one that Publish set.
      backend->Route("/push/" + path, Reply().Body(content).Gated(content.size(), gate));
    }
  }
  Offer(push);
  StartApp();
  ASSERT_TRUE(RunUntil(
      [&] { return push.FileRequests(*backend) >= DifferentialUpdate::kParallelFetches; }));
  // No reply has been let through yet. The extra frames give the update time to ask for more files
  // than it may, which the exact count below would show.
  clock.RunFrames(10);
  EXPECT_EQ(push.FileRequests(*backend), DifferentialUpdate::kParallelFetches);
  // Half the bytes to fetch have come once the first batch is through; the
  // reused files count for nothing.
  gate->Release(DifferentialUpdate::kParallelFetches);
  ASSERT_TRUE(RunUntil([&] { return screens.bundleSlider->GetValue() >= 50.0f; }));
  // One batch out of two is 50 percent. The value stays exact because the second batch is still
  // held, and counting the reused files, half of the bundle, would give another figure.
  EXPECT_EQ(screens.bundleSlider->GetValue(), 50.0f);
  EXPECT_EQ(screens.bundlePercentage->GetText(), "50%");
  gate->Release(DifferentialUpdate::kParallelFetches);
  ASSERT_TRUE(RunUntil([&] { return dashboardLoads > 0; }));
  ExpectInstalled(bundles.after, "2.0");
  EXPECT_EQ(push.FileRequests(*backend), changed);
}

TEST_F(DifferentialUpdateTest, AnUpdateDestroyedWhileFetchingCallsNothingBackAndLeavesTheBundle) {
  Install(OldBundle());
  const PublishedBundle push = Publish(*backend, "/push", NewBundle(), "2.0");
  auto gate = std::make_shared<PieceGate>();
  // The 16 bytes are sent in pieces of 4, so releasing four pieces later lets the whole reply
  // through.
  backend->Route("/push/build/index.html", Reply().Body("new page, longer").Gated(4, gate));
  int completions = 0;
  int reports = 0;
  // Created directly and not through the app, so that the test can destroy it at a moment of its
  // own choosing.
  auto update = std::make_unique<DifferentialUpdate>(
      data.Path(), DifferentialUpdate::Offer{backend->Url(push.manifestTarget), "", "2.0"});
  update->Start([&](float) { ++reports; }, [&](const engine::Result&) { ++completions; });
  ASSERT_TRUE(RunUntil([&] { return push.RequestsFor(*backend, "/push/build/index.html") == 1; }));
  EXPECT_EQ(update->FilesToFetch(), 3u);
  // The sizes of the new page, the logo and the font; the two unchanged files add nothing.
  EXPECT_EQ(update->BytesToFetch(), 16u + 8u + 10u);
  update.reset();
  const int reportsBefore = reports;
  // The rest of the reply is released after the update is gone. The frames that follow give a late
  // callback its chance to run, which would raise one of the counters.
  gate->Release(4);
  clock.RunFrames(20);
  EXPECT_EQ(completions, 0);
  EXPECT_EQ(reports, reportsBefore);
  EXPECT_FALSE(fs::exists(DataFile(".update-state/differential")));
  EXPECT_EQ(FilesUnder(DataFile("build")), UnpackedArchive(OldBundle()));
  EXPECT_EQ(storage::PreferenceStore::GetHtmlVersion(), "1.0");
}

struct FileUrlRow {
  const char* manifestUrl;
  const char* path;
  const char* expected;
};

TEST(DifferentialUpdateFileUrl, IsTheManifestsFolderAndTheEncodedPath) {
  const FileUrlRow rows[] = {
      {"http://h/push/2.0/manifest.json", "build/app.js", "http://h/push/2.0/build/app.js"},
      {"http://h/push/manifest.json?sig=1#top", "build/app.js", "http://h/push/build/app.js"},
      {"http://h:8080/manifest.json", "build/a b/c%d.js", "http://h:8080/build/a%20b/c%25d.js"},
      {"http://h", "build/app.js", "http://h/build/app.js"},
      {"http://h?x=/y", "build/app.js", "http://h/build/app.js"},
      {"https://cdn.example/m.json", "build/\xc3\xa9t\xc3\xa9.css",
       "https://cdn.example/build/%C3%A9t%C3%A9.css"},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(DifferentialUpdate::FileUrl(row.manifestUrl, row.path), row.expected)
        << row.manifestUrl << " " << row.path;
  }
}

}  // namespace
}  // namespace velmora::testing
