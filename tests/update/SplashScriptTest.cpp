/*
 * Runs the start-up splash against a test backend, a simulated clock and a real data directory,
 * and follows a web bundle from the versions answer to the loaded dashboard. A test sets its
 * routes and files first, then starts the app, because the first scene already works on what lies
 * in the data directory. From there RunUntil and RunTo move time forward until a state or a moment
 * is reached. The recorded HTML version marks the end of provisioning; the dashboard needs both
 * that and the splash's timer. Failures are told apart by the alert's title, text and buttons.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <ostream>
#include <string>

#include "net/BlockingHttp.h"
#include "server/SimpleHTTPServer.h"
#include "storage/PreferenceStore.h"
#include "support/HeldUnpack.h"
#include "support/UpdateFixture.h"
#include "update/BundleInstaller.h"

namespace velmora::testing {
namespace {

using velmora::testing::Reply;
using velmora::testing::ZipEntry;

constexpr const char* kVersions = "/api/v1/versions";
constexpr const char* kArchive = "/bundle/build.zip";

class SplashScriptTest : public testing::UpdateFixture {
 protected:
  // The backend offers web-bundle `versionCode` with the archive at kArchive;
  // the installed package is current.
  void OfferBundle(const std::string& versionCode) {
    backend->Route(kVersions,
                   Reply().Body(VersionsBody("1.0", versionCode, backend->Url(kArchive))));
  }
  // old-only.js has no counterpart in NewBundle, so its absence after an update proves that the
  // directory was replaced as a whole and not merged file by file.
  void InstallOldBundle() {
    WriteDataFile("build/index.html", "old page");
    WriteDataFile("build/old-only.js", "old script");
    storage::PreferenceStore::SetHtmlVersion("1.0");
  }
  static std::string NewBundle() {
    return ZipText({{"build/index.html", "new page"}, {"build/js/app.js", "new script"}});
  }
  bool DashboardLoaded() const { return dashboardLoads > 0; }
  // What the loopback server answers for `path` under the data directory.
  std::string Served(server::SimpleHTTPServer& server, const std::string& path) const {
    // A status other than 200 comes back as text, for example "status 404", so one string
    // comparison covers both the content and a missing file.
    const auto response = velmora::net::BlockingHttp::Get("http://" + server.Host + ":" +
                                                          std::to_string(server.Port) + "/" + path);
    return response.status == 200 ? response.body : "status " + std::to_string(response.status);
  }
};

TEST_F(SplashScriptTest, FirstStartDownloadsUnpacksAndRecordsTheBundle) {
  // With nothing recorded the version reads "0.0", which is below the offered 1.0; the download
  // below depends on that.
  ASSERT_EQ(storage::PreferenceStore::GetHtmlVersion(), "0.0");
  OfferBundle("1.0");
  backend->Route(kArchive, Reply().Body(NewBundle()));
  StartApp();
  ASSERT_TRUE(RunUntil([&] { return screens.downloadPanel->ActiveSelf(); }));
  ASSERT_TRUE(RunUntil([&] { return storage::PreferenceStore::GetHtmlVersion() == "1.0"; }));
  EXPECT_EQ(screens.bundleSlider->GetValue(), 100.0f);
  ASSERT_TRUE(RunUntil([&] { return DashboardLoaded(); }));
  EXPECT_EQ(ReadDataFile("build/index.html"), "new page");
  EXPECT_EQ(ReadDataFile("build/js/app.js"), "new script");
  // The archive stays until the next start; no staging is left behind.
  EXPECT_TRUE(std::filesystem::exists(DataFile("build.zip")));
  EXPECT_FALSE(std::filesystem::exists(DataFile(".bundle-update")));
  EXPECT_EQ(RequestsFor(kArchive), 1u);
  EXPECT_EQ(dashboardLoads, 1);
}

struct NoDownloadRow {
  const char* name;
  const char* recorded;
  const char* offered;
};
// GoogleTest prints a parameter with this operator when a test fails, so the row appears by its
// name.
std::ostream& operator<<(std::ostream& out, const NoDownloadRow& row) { return out << row.name; }

class SplashWithoutDownload : public SplashScriptTest,
                              public ::testing::WithParamInterface<NoDownloadRow> {};

// Versions are decimal numbers: equal ones and 1.10 (= 1.1) against 1.9 need
// no download, and the splash shows a full bar.
TEST_P(SplashWithoutDownload, ShowsAFullBarAndLoadsTheDashboardOnTime) {
  InstallOldBundle();
  // This has to follow InstallOldBundle, which records "1.0" itself and would otherwise overwrite
  // the row's version.
  storage::PreferenceStore::SetHtmlVersion(GetParam().recorded);
  OfferBundle(GetParam().offered);
  StartApp();
  // The scheduled LoadPage is the visible sign that the version comparison is done, so the time
  // read next is the moment of the decision to within a frame.
  ASSERT_TRUE(RunUntil([&] { return screens.splashScript->IsScheduled("LoadPage"); }));
  const double decided = runtime.Time();
  EXPECT_EQ(screens.bundlePercentage->GetText(), "100%");
  EXPECT_EQ(screens.bundleSlider->GetValue(), 100.0f);
  EXPECT_FALSE(screens.downloadPanel->ActiveSelf());
  ASSERT_TRUE(RunUntil([&] { return DashboardLoaded(); }));
  EXPECT_EQ(RequestsFor(kArchive), 0u);
  EXPECT_EQ(storage::PreferenceStore::GetHtmlVersion(), GetParam().recorded);
  EXPECT_EQ(ReadDataFile("build/index.html"), "old page");
  // The timer reaches 2.0 at its fourth tick, 3.1 s after creation; the
  // dashboard waits for it and comes at the next 0.1 s poll at the latest
  // (normally the decision is long made by then; a slow loopback answer
  // under load may make it later).
  EXPECT_GE(dashboardLoadedAt - createdAt, 3.1 - 1e-6);
  // The bound starts from the later of the timer and the decision, then allows one poll and two
  // frames. With a decision 0.5 s after creation it is 3.1 + 0.1 = 3.2 s plus two frames; with one
  // at 4.0 s it is 4.1 s plus two frames.
  EXPECT_LE(dashboardLoadedAt, std::max(createdAt + 3.1, decided) + 0.1 + 2 * clock.FrameStep());
  // Another second spans about ten polls, so a poll that kept running after the load would show up
  // as a second one.
  clock.Advance(1.0);
  EXPECT_EQ(dashboardLoads, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, SplashWithoutDownload,
    ::testing::Values(NoDownloadRow{"SameVersion", "1.5", "1.5"},
                      NoDownloadRow{"SameNumberOtherSpelling", "2", "2.00"},
                      NoDownloadRow{"TenthsAreNotMinorVersions", "1.9", "1.10"},
                      NoDownloadRow{"OlderOnTheBackend", "3.0", "2.5"}),
    [](const ::testing::TestParamInfo<NoDownloadRow>& info) { return info.param.name; });

// The versions answer is held back for 60 s, so no decision or download can interfere with the
// timer in the 4.1 s watched here.
TEST_F(SplashScriptTest, TheTimerTicksAtTenthOfASecondThenEverySecond) {
  backend->Route(kVersions, Reply().Delay(std::chrono::seconds(60)));
  StartApp();
  auto& splash = *screens.splashScript;
  // Ticks take effect on frames, so a sample one and a half frames to either side of the nominal
  // time is clear of the frame that carries the tick.
  const double margin = clock.FrameStep() * 1.5;
  // Each tick adds 0.5, and the samples sit just before and after a tick: 0.1 s gives 0.5, 1.1 s
  // gives 1.0, 2.1 s gives 1.5 and 3.1 s gives 2.0. The last row shows that the timer goes on past
  // 2.0. The times must ascend, since the loop moves one clock forward.
  const struct {
    double at;
    float timeIndex;
  } rows[] = {{0.1 - margin, 0.0f}, {0.1 + margin, 0.5f}, {1.1 - margin, 0.5f},
              {1.1 + margin, 1.0f}, {2.1 - margin, 1.0f}, {2.1 + margin, 1.5f},
              {3.1 - margin, 1.5f}, {3.1 + margin, 2.0f}, {4.1 + margin, 2.5f}};
  for (const auto& row : rows) {
    RunTo(createdAt + row.at);
    // Multiples of 0.5 are exact in a float, so plain equality holds here.
    EXPECT_EQ(splash.timeIndex, row.timeIndex) << "at " << row.at;
  }
}

TEST_F(SplashScriptTest, ASlowerProvisioningLoadsTheDashboardWithinATenthAfterIt) {
  // The archive's answer waits for the release, which a failed assertion
  // before it gives as well, so the backend can always stop.
  struct Release {
    std::promise<void> given;
    void Give() {
      // A second set_value on the same promise would throw, and Give runs twice in a passing test:
      // once by hand and once from the destructor.
      if (!done) given.set_value();
      done = true;
    }
    ~Release() { Give(); }
    bool done = false;
  } release;
  // A plain future can't be copied, but the route's handler captures this one by value; a shared
  // future allows that and may be waited on more than once.
  const std::shared_future<void> released = release.given.get_future().share();
  OfferBundle("2.0");
  const std::string archive = NewBundle();
  backend->Route(kArchive, [archive, released](const velmora::testing::RecordedRequest&) {
    released.wait();
    return Reply().Body(archive);
  });
  StartApp();
  // The counted request shows that the download is under way, so the wait up to 5.0 s really is
  // spent on the archive and not on the versions answer.
  ASSERT_TRUE(RunUntil([&] { return RequestsFor(kArchive) == 1; }));
  RunTo(createdAt + 5.0);
  EXPECT_FALSE(DashboardLoaded());
  release.Give();
  ASSERT_TRUE(RunUntil([&] { return storage::PreferenceStore::GetHtmlVersion() == "2.0"; }));
  const double provisioned = runtime.Time();
  ASSERT_TRUE(RunUntil([&] { return DashboardLoaded(); }));
  // By 5.0 s the timer has long passed its 3.1 s, so the poll after the install alone sets the
  // delay. One frame is taken off because the recorded version is noticed at frame steps.
  EXPECT_GE(dashboardLoadedAt - provisioned, 0.1 - clock.FrameStep());
  EXPECT_LE(dashboardLoadedAt - provisioned, 0.1 + 2 * clock.FrameStep());
}

TEST_F(SplashScriptTest, TheTimerGoesOnWhileTheBundleUnpacksAndTheDashboardFollowsTheInstall) {
  // The hold is set up before the app starts, so the unpack can't slip through before the test
  // watches for it.
  HeldUnpack held;
  InstallOldBundle();
  OfferBundle("2.0");
  backend->Route(kArchive, Reply().Body(NewBundle()));
  StartApp();
  ASSERT_TRUE(RunUntil([&] { return held.Entered(); }));
  // The unpack runs off the main thread, which is what lets the frames and the timer go on while
  // it is held.
  EXPECT_FALSE(held.OnMainThread());
  // The splash's timer reaches the dashboard's time while the unpack is held;
  // the dashboard waits for the bundle.
  RunTo(createdAt + 4.0);
  // The ticks at 0.1, 1.1, 2.1 and 3.1 s have brought the index to 2.0 by now, so the missing
  // bundle is the one thing the dashboard still waits for.
  EXPECT_GE(screens.splashScript->timeIndex, 2.0f);
  EXPECT_FALSE(DashboardLoaded());
  EXPECT_FALSE(AlertShowing());
  // Until the unpack has ended, both the recorded version and the files in place are the old ones,
  // so a stop at this point would leave a matching pair.
  EXPECT_EQ(storage::PreferenceStore::GetHtmlVersion(), "1.0");
  EXPECT_EQ(ReadDataFile("build/index.html"), "old page");
  held.Release();
  ASSERT_TRUE(RunUntil([&] { return storage::PreferenceStore::GetHtmlVersion() == "2.0"; }));
  const double provisioned = runtime.Time();
  ASSERT_TRUE(RunUntil([&] { return DashboardLoaded(); }));
  EXPECT_LE(dashboardLoadedAt - provisioned, 0.1 + 2 * clock.FrameStep());
  EXPECT_EQ(ReadDataFile("build/index.html"), "new page");
}

// Slider and text part ways at the end: completion fills the slider to 100, while the text keeps
// the last partial percentage because a report of 100 is dropped.
TEST_F(SplashScriptTest, AReportOf100IsIgnoredAndTheBarIsFullAfterCompletion) {
  OfferBundle("2.0");
  const std::string archive = NewBundle();
  // The first piece is reported on its own before the rest is let out.
  auto gate = std::make_shared<velmora::testing::PieceGate>();
  // Rounding the piece size up keeps the archive to five pieces at most: 300 bytes give pieces of
  // 61, four full ones and a last one of 56. Release(5) below is therefore enough for whatever
  // remains.
  backend->Route(kArchive, Reply().Body(archive).Gated(archive.size() / 5 + 1, gate));
  StartApp();
  ASSERT_TRUE(RunUntil([&] { return screens.downloadPanel->ActiveSelf(); }));
  // The dash stands until the first progress report; with the gate still closed no piece has
  // arrived.
  EXPECT_EQ(screens.bundlePercentage->GetText(), "-");
  EXPECT_EQ(screens.bundleSlider->GetValue(), 0.0f);
  gate->Release();
  // The rest stays held until the first partial report has reached the text; let out at once, the
  // pieces might leave no partial percentage to check.
  ASSERT_TRUE(RunUntil([&] { return screens.bundlePercentage->GetText() != "-"; }));
  gate->Release(5);
  ASSERT_TRUE(RunUntil([&] { return storage::PreferenceStore::GetHtmlVersion() == "2.0"; }));
  EXPECT_EQ(screens.bundleSlider->GetValue(), 100.0f);
  const std::string text = screens.bundlePercentage->GetText();
  EXPECT_NE(text, "100%");
  EXPECT_NE(text, "-");
  EXPECT_EQ(text.back(), '%');
}

TEST_F(SplashScriptTest, AFailedDownloadIsRetriedAfterTheAlertsOk) {
  OfferBundle("2.0");
  backend->Route(kArchive, Reply().Status(500).Body("broken"));
  StartApp();
  ASSERT_TRUE(RunUntil([&] { return AlertShowing(); }));
  EXPECT_EQ(AlertTitle(), "Whoops!");
  EXPECT_NE(AlertMessage().find("500"), std::string::npos) << AlertMessage();
  // The buttons are read one frame after the alert is seen.
  clock.RunFrames(1);
  EXPECT_TRUE(OkShown());
  EXPECT_FALSE(CloseShown());
  EXPECT_EQ(storage::PreferenceStore::GetHtmlVersion(), "0.0");

  // The good archive has to be routed before OK is pressed, because the retry asks for the same
  // path again.
  backend->Route(kArchive, Reply().Body(NewBundle()));
  // Values set by hand make the retry's reset visible: the slider must return to 0 and the text to
  // the dash, whatever the failed attempt left in them.
  screens.bundleSlider->SetValue(37.0f);
  screens.bundlePercentage->SetText("37%");
  Press(true);
  const double pressed = runtime.Time();
  auto& splash = *screens.splashScript;
  // OK leads to the retry in two stages. About 0.1 s after the press LoadSplash is scheduled and
  // the slider is already back at 0; once LoadSplash is no longer scheduled it has run, and the
  // text is reset as well.
  ASSERT_TRUE(RunUntil([&] { return splash.IsScheduled("LoadSplash"); }));
  EXPECT_NEAR(runtime.Time() - pressed, 0.1, clock.FrameStep() * 1.5);
  EXPECT_EQ(screens.bundleSlider->GetValue(), 0.0f);
  ASSERT_TRUE(RunUntil([&] { return !splash.IsScheduled("LoadSplash"); }));
  EXPECT_EQ(screens.bundlePercentage->GetText(), "-");
  ASSERT_TRUE(RunUntil([&] { return DashboardLoaded(); }));
  EXPECT_EQ(RequestsFor(kArchive), 2u);
  EXPECT_EQ(storage::PreferenceStore::GetHtmlVersion(), "2.0");
  EXPECT_EQ(ReadDataFile("build/index.html"), "new page");
}

struct BrokenArchiveRow {
  const char* name;
  Reply reply;
};
std::ostream& operator<<(std::ostream& out, const BrokenArchiveRow& row) { return out << row.name; }

class SplashWithBrokenArchive : public SplashScriptTest,
                                public ::testing::WithParamInterface<BrokenArchiveRow> {};

// A bad archive must not cost the player the bundle they have: the old one
// stays whole and served, its version stays recorded, and OK tries again.
TEST_P(SplashWithBrokenArchive, LeavesTheOldBundleServedAndRetries) {
  InstallOldBundle();
  // One server runs through the failure and the retry, so the page changes from old to new under a
  // server that isn't restarted.
  server::SimpleHTTPServer server(data.String());
  OfferBundle("2.0");
  backend->Route(kArchive, GetParam().reply);
  StartApp();
  ASSERT_TRUE(RunUntil([&] { return AlertShowing(); }));
  EXPECT_EQ(AlertTitle(), "Whoops!");
  EXPECT_FALSE(AlertMessage().empty());
  clock.RunFrames(1);
  EXPECT_TRUE(OkShown());
  EXPECT_FALSE(CloseShown());
  EXPECT_EQ(storage::PreferenceStore::GetHtmlVersion(), "1.0");
  EXPECT_EQ(Served(server, "build/index.html"), "old page");
  EXPECT_EQ(Served(server, "build/old-only.js"), "old script");
  EXPECT_FALSE(std::filesystem::exists(DataFile(".bundle-update")));
  // Four more seconds carry the timer past 3.1 s, so the failed install is what keeps the
  // dashboard back.
  clock.Advance(4.0);
  EXPECT_FALSE(DashboardLoaded());

  backend->Route(kArchive, Reply().Body(NewBundle()));
  Press(true);
  ASSERT_TRUE(RunUntil([&] { return DashboardLoaded(); }));
  EXPECT_EQ(RequestsFor(kArchive), 2u);
  EXPECT_EQ(storage::PreferenceStore::GetHtmlVersion(), "2.0");
  EXPECT_EQ(Served(server, "build/index.html"), "new page");
  EXPECT_EQ(Served(server, "build/old-only.js"), "status 404");
}

// A ZIP archive has its end record in the last bytes, so the first half lacks it, however well the
// content was compressed.
std::string HalfOf(const std::string& text) { return text.substr(0, text.size() / 2); }

std::string DamagedEntry() {
  // A stored entry whose content is flipped in place: the CRC no longer fits.
  std::string archive = ZipText({ZipEntry{"build/index.html", "new page, stored", false, true}});
  // The search works because a stored entry holds its content byte for byte. Changing one letter
  // keeps the length, so sizes and offsets still agree.
  const auto at = archive.find("new page, stored");
  archive[at] = 'N';
  return archive;
}

// The last two rows put a good page before the bad entry, so the refusal has to cover the archive
// as a whole and not just the entry at fault.
INSTANTIATE_TEST_SUITE_P(
    Rows, SplashWithBrokenArchive,
    ::testing::Values(
        BrokenArchiveRow{"NotAnArchive", Reply().Body(std::string(4096, 'x'))},
        BrokenArchiveRow{"TruncatedArchive",
                         Reply().Body(HalfOf(ZipText({{"build/index.html", std::string(20000, 'a')},
                                                      {"build/b.js", std::string(20000, 'b')}})))},
        BrokenArchiveRow{"DamagedEntry", Reply().Body(DamagedEntry())},
        BrokenArchiveRow{"EntryClimbingOut",
                         Reply().Body(ZipText({{"build/index.html", "new page"},
                                               {"../outside.txt", "escaped"}}))},
        // Two mebibytes of zeros pack into a few kilobytes: beyond the default ratio.
        BrokenArchiveRow{"CompressedPastTheRatio",
                         Reply().Body(ZipText({{"build/index.html", "new page"},
                                               {"build/zeros.bin", std::string(2 << 20, '\0')}}))}),
    [](const ::testing::TestParamInfo<BrokenArchiveRow>& info) { return info.param.name; });

TEST_F(SplashScriptTest, AKillBetweenTheRenamesOfTheSwapIsFinishedAtTheNextStart) {
  InstallOldBundle();
  WriteDataFile("build.zip", NewBundle());
  update::BundleInstaller installer(data.Path());
  // Returning false after a step makes Install stop there and report a failure; the steps before
  // MovedAside go through as usual.
  installer.afterStep = [](update::BundleInstaller::Step step) {
    return step != update::BundleInstaller::Step::MovedAside;
  };
  ASSERT_FALSE(installer.Install(DataFile("build.zip"), "2.0").Ok());
  // As a kill there leaves it: the old bundle aside, the new one not yet in.
  ASSERT_FALSE(std::filesystem::exists(DataFile("build")));

  server::SimpleHTTPServer server(data.String());
  OfferBundle("2.0");
  StartApp();
  // There is no wait between the start and this request: the interrupted swap is completed during
  // start-up, before the page can be asked for.
  EXPECT_EQ(Served(server, "build/index.html"), "new page");
  EXPECT_EQ(storage::PreferenceStore::GetHtmlVersion(), "2.0");
  EXPECT_FALSE(std::filesystem::exists(DataFile(".bundle-update")));
  // The leftover archive of the earlier run is gone too.
  EXPECT_FALSE(std::filesystem::exists(DataFile("build.zip")));
  ASSERT_TRUE(RunUntil([&] { return DashboardLoaded(); }));
  // Recovery has recorded 2.0, the same as the offered version, so the comparison finds nothing to
  // download.
  EXPECT_EQ(RequestsFor(kArchive), 0u);
}

struct ComparisonFailureRow {
  const char* name;
  std::string body;
  const char* recorded;  // nullptr: nothing recorded
  std::string message;
};
std::ostream& operator<<(std::ostream& out, const ComparisonFailureRow& row) {
  return out << row.name;
}

class SplashComparisonFailure : public SplashScriptTest,
                                public ::testing::WithParamInterface<ComparisonFailureRow> {};

// These failures come from the versions answer or the recorded version, before an archive is
// requested. Unlike a failed download, the alert offers Close too, and OK starts no new check: the
// versions request count stays at one through the next five seconds.
TEST_P(SplashComparisonFailure, ShowsTheExceptionAlertAndStays) {
  const auto& row = GetParam();
  if (row.recorded != nullptr) storage::PreferenceStore::SetHtmlVersion(row.recorded);
  backend->Route(kVersions, Reply().Body(row.body));
  StartApp();
  ASSERT_TRUE(RunUntil([&] { return AlertShowing(); }));
  EXPECT_TRUE(SplashShown());
  EXPECT_EQ(AlertTitle(), "Alert");
  EXPECT_EQ(AlertMessage(), row.message);
  clock.RunFrames(1);
  EXPECT_TRUE(OkShown());
  EXPECT_TRUE(CloseShown());
  Press(true);
  clock.Advance(5.0);
  EXPECT_FALSE(DashboardLoaded());
  EXPECT_EQ(RequestsFor(kArchive), 0u);
  EXPECT_EQ(RequestsFor(kVersions), 1u);
}

// A missing versionCode is read as empty text and refused as a number, hence the empty quotes in
// the first message. The third row has a good answer and fails on the recorded side instead.
INSTANTIATE_TEST_SUITE_P(
    Rows, SplashComparisonFailure,
    ::testing::Values(
        ComparisonFailureRow{"NoVersionCodeMember",
                             R"({"errorCode":0,"success":true,"responsePacket":{}})", nullptr,
                             "Exception : The web-bundle version \"\" is not a decimal number"},
        ComparisonFailureRow{
            "VersionCodeNotANumber", VersionsBody("1.0", "1.2.3"), nullptr,
            "Exception : The web-bundle version \"1.2.3\" is not a decimal number"},
        ComparisonFailureRow{
            "RecordedVersionNotANumber", VersionsBody("1.0", "1.5"), "latest",
            "Exception : The recorded web-bundle version \"latest\" is not a decimal number"},
        ComparisonFailureRow{"NoResponse", "", nullptr,
                             "Exception : The versions response was empty"},
        ComparisonFailureRow{"NoResponsePacket",
                             R"({"errorCode":5,"success":false,"responsePacket":null})", nullptr,
                             "Exception : The versions response has no responsePacket"}),
    [](const ::testing::TestParamInfo<ComparisonFailureRow>& info) { return info.param.name; });

// The offered 2.0 is above the unrecorded "0.0", so a download is attempted, and the address
// itself makes it fail before any transfer. The missing "Exception : " prefix and the missing
// Close button set this alert apart from a failed comparison.
TEST_F(SplashScriptTest, ADownloadThatCannotStartShowsItsMessageWithOkOnly) {
  backend->Route(kVersions, Reply().Body(VersionsBody("1.0", "2.0", "not a url")));
  StartApp();
  ASSERT_TRUE(RunUntil([&] { return AlertShowing(); }));
  EXPECT_EQ(AlertTitle(), "Alert");
  EXPECT_EQ(AlertMessage().find("Exception : "), std::string::npos);
  EXPECT_FALSE(AlertMessage().empty());
  clock.RunFrames(1);
  EXPECT_TRUE(OkShown());
  EXPECT_FALSE(CloseShown());
  clock.Advance(5.0);
  EXPECT_FALSE(DashboardLoaded());
}

TEST_F(SplashScriptTest, ALeftoverArchiveIsDeletedWhenTheFirstSceneIsCreated) {
  WriteDataFile("build.zip", "old archive");
  // The versions request stays unanswered, so the deletion can't come from a download that is
  // preparing its own archive.
  backend->Route(kVersions, Reply().Delay(std::chrono::seconds(60)));
  StartApp();
  EXPECT_FALSE(std::filesystem::exists(DataFile("build.zip")));
}

}  // namespace
}  // namespace velmora::testing
