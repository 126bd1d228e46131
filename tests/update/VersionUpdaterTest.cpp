#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <string>

#include "support/UpdateFixture.h"

namespace velmora::testing {
namespace {

using velmora::device::RecordingDevice;
using velmora::testing::Reply;

constexpr const char* kVersions = "/api/v1/versions";
constexpr const char* kNoConnection =
    "No Internet Connection found. Check your connection or try again.";
constexpr const char* kReadStorage = "android.permission.READ_EXTERNAL_STORAGE";
constexpr const char* kInstallPackages = "android.permission.REQUEST_INSTALL_PACKAGES";

// Both versions appear as they were written, not as parsed numbers: an empty received version
// gives "0.9 to  version." with two spaces.
std::string UpdateMessage(const std::string& installed, const std::string& received) {
  return "Keep your app updated to enjoy the best experience.\n" + installed + " to " + received +
         " version.";
}

// The three ends of a version check: the alert, the hand-over to the splash screen, and the update
// panel.
enum class Outcome { Whoops, Splash, Update };

// One backend answer (`status` and `body`) set against one installed version, with the result it
// must lead to.
struct DecisionRow {
  const char* name;
  int status;
  std::string body;
  std::string installed;  // the application's version name
  Outcome outcome;
  std::string message;  // the update message for Outcome::Update
};
// GoogleTest prints a parameter through this operator, so a failing row is reported by its name
// and not as raw bytes.
std::ostream& operator<<(std::ostream& out, const DecisionRow& row) { return out << row.name; }

class CarriedOutDecision : public testing::UpdateFixture,
                           public ::testing::WithParamInterface<DecisionRow> {};

// A decision carried out: the alert, the splash 0.1 s after the answer, or
// the update panel with the preference store cleared.
TEST_P(CarriedOutDecision, LeadsToItsOutcome) {
  const DecisionRow& row = GetParam();
  runtime.Settings().SetVersionName(row.installed);
  runtime.Preferences().Set("session", "kept until an update is required");
  backend->Route(kVersions, Reply().Status(row.status).Body(row.body));
  StartApp();

  switch (row.outcome) {
    case Outcome::Whoops:
      ASSERT_TRUE(RunUntil([&] { return AlertShowing(); }));
      EXPECT_EQ(AlertTitle(), "Whoops!");
      EXPECT_EQ(AlertMessage(), kNoConnection);
      clock.RunFrames(1);
      EXPECT_TRUE(OkShown());
      EXPECT_TRUE(CloseShown());
      EXPECT_TRUE(screens.firstScreen->ActiveSelf());
      EXPECT_FALSE(screens.splashScreen->ActiveSelf());
      EXPECT_TRUE(runtime.Preferences().Has("session"));
      break;
    case Outcome::Splash: {
      // The hand-over comes 0.1 s after the answer.
      ASSERT_TRUE(RunUntil([&] { return screens.versionUpdater->IsScheduled("StartGameLoad"); }));
      const double answered = runtime.Time();
      ASSERT_TRUE(RunUntil([&] { return SplashShown(); }));
      EXPECT_NEAR(runtime.Time() - answered, 0.1, clock.FrameStep() * 1.5);
      EXPECT_FALSE(screens.updatePanel->ActiveSelf());
      EXPECT_FALSE(AlertShowing());
      EXPECT_TRUE(runtime.Preferences().Has("session"));
      break;
    }
    case Outcome::Update:
      ASSERT_TRUE(RunUntil([&] { return screens.updatePanel->ActiveSelf(); }));
      EXPECT_EQ(screens.updateMessage->GetText(), row.message);
      EXPECT_TRUE(screens.firstScreen->ActiveSelf());
      EXPECT_TRUE(screens.updateButton->Object().ActiveSelf());
      EXPECT_EQ(runtime.Preferences().Size(), 0u);
      clock.Advance(2.0);
      EXPECT_FALSE(screens.splashScreen->ActiveSelf());
      EXPECT_FALSE(screens.splashScript->Enabled());
      EXPECT_FALSE(AlertShowing());
      break;
  }
  EXPECT_EQ(RequestsFor(kVersions), 1u);
}

// Which outcome each answer leads to is VersionDecision's (its table in
// VersionDecisionTest); these rows carry one decision of each kind out over
// real HTTP: the transfer's failure, an answer that is no versions response,
// the backend's own error, no answer body, an equal and a newer package.
INSTANTIATE_TEST_SUITE_P(
    Rows, CarriedOutDecision,
    ::testing::Values(
        DecisionRow{"ServerError", 500, VersionsBody("9.0", "1.0"), "1.5", Outcome::Whoops, ""},
        DecisionRow{"NotFound", 404, "", "1.5", Outcome::Whoops, ""},
        DecisionRow{"EmptyBody", 200, "", "1.5", Outcome::Splash, ""},
        DecisionRow{"BackendSaysNoSuccess", 200,
                    R"({"errorCode":0,"success":false,"responsePacket":{"apkVersionCode":"9.0"}})",
                    "1.5", Outcome::Splash, ""},
        DecisionRow{"NewerPackage", 200, VersionsBody("1.6", "1.0"), "1.5", Outcome::Update,
                    UpdateMessage("1.5", "1.6")},
        DecisionRow{"EmptyPackageVersionReadsOnePointZero", 200, VersionsBody("", "1.0"), "0.9",
                    Outcome::Update, UpdateMessage("0.9", "")},
        DecisionRow{"SamePackage", 200, VersionsBody("1.5", "1.0"), "1.5", Outcome::Splash, ""},
        DecisionRow{"BodyNotJson", 200, "<html>maintenance</html>", "1.5", Outcome::Whoops, ""},
        DecisionRow{"PackageVersionNotANumber", 200, VersionsBody("1.2.3", "1.0"), "1.5",
                    Outcome::Whoops, ""}),
    [](const ::testing::TestParamInfo<DecisionRow>& info) { return info.param.name; });

using VersionUpdaterTest = testing::UpdateFixture;

TEST_F(VersionUpdaterTest, OkRetriesTheWholeFirstFrameStepLaterAndCloseQuits) {
  backend->Route(kVersions, Reply().Status(500));
  StartApp();
  ASSERT_TRUE(RunUntil([&] { return AlertShowing(); }));
  EXPECT_EQ(device.CallsNamed("RequestPermission").size(), 2u);
  EXPECT_EQ(RequestsFor(kVersions), 1u);

  // The backend is back; OK asks again 1.5 s after the press, with the
  // permission requests and a fresh environment selection.
  backend->Route(kVersions, Reply().Body(VersionsBody("1.0", "1.0")));
  core::ShellSettings::Current().devLocalHost = backend->Address();
  Press(true);
  const double pressed = runtime.Time();
  ASSERT_TRUE(RunUntil([&] { return device.CallsNamed("RequestPermission").size() == 4u; }));
  EXPECT_NEAR(runtime.Time() - pressed, 1.5, clock.FrameStep() * 1.5);
  EXPECT_EQ(device.CallsNamed("RequestPermission")[2],
            (RecordingDevice::Call{"RequestPermission", {kReadStorage}}));
  EXPECT_EQ(device.CallsNamed("RequestPermission")[3],
            (RecordingDevice::Call{"RequestPermission", {kInstallPackages}}));
  ASSERT_TRUE(RunUntil([&] { return SplashShown(); }));
  EXPECT_EQ(RequestsFor(kVersions), 2u);
  EXPECT_FALSE(runtime.QuitRequested());

  // The buttons were bound once: one press starts one download.
  EXPECT_EQ(screens.updateButton->ListenerCount(), 1u);
}

TEST_F(VersionUpdaterTest, CloseQuits) {
  backend->Route(kVersions, Reply().Status(500));
  StartApp();
  Press(false);
  EXPECT_TRUE(runtime.QuitRequested());
  // OK would ask again after 1.5 s, so two seconds are enough to show that Close starts no retry.
  clock.Advance(2.0);
  EXPECT_EQ(RequestsFor(kVersions), 1u);
}

TEST_F(VersionUpdaterTest, GrantedPermissionsAreNotAskedFor) {
  // With storage granted, the request for package installation must still be made: each permission
  // is checked by itself.
  device.granted = {kReadStorage};
  backend->Route(kVersions, Reply().Body(VersionsBody("1.0", "1.0")));
  StartApp();
  ASSERT_TRUE(RunUntil([&] { return SplashShown(); }));
  EXPECT_EQ(device.CallsNamed("RequestPermission"),
            (std::vector<RecordingDevice::Call>{{"RequestPermission", {kInstallPackages}}}));
}

TEST_F(VersionUpdaterTest, ABackendThatNeverAnswersTimesOutAfterFiveSeconds) {
  // The answer is held back for 60 s, far past the limit, so the alert can come from the time-out
  // alone.
  backend->Route(kVersions, Reply().Delay(std::chrono::seconds(60)).Body(VersionsBody("1", "1")));
  StartApp();
  const double started = runtime.Time();
  ASSERT_TRUE(RunUntil([&] { return AlertShowing(); }));
  // The small allowance covers rounding in the summed frame times; the upper bound leaves three
  // frames for the time-out to be noticed and the alert shown.
  EXPECT_GE(runtime.Time() - started, 5.0 - 1e-6);
  EXPECT_LT(runtime.Time() - started, 5.0 + 3 * clock.FrameStep());
  EXPECT_EQ(AlertTitle(), "Whoops!");
  EXPECT_EQ(AlertMessage(), kNoConnection);
}

TEST_F(VersionUpdaterTest, DebugLinesNameTheUrlAndTheAnswer) {
  const std::string body = VersionsBody("1.0", "1.0");
  backend->Route(kVersions, Reply().Body(body));
  // The flag is set while the scene is being built, after BuildSplash, so that it is already on
  // when the request's address is logged.
  runtime.RegisterScene("Splash", [this](engine::Scene& scene) {
    BuildSplash(scene);
    manager->isDebug = true;
  });
  StartApp();
  ASSERT_TRUE(RunUntil([&] { return SplashShown(); }));
  EXPECT_TRUE(log.Contains("Url: " + backend->Url(kVersions)));
  EXPECT_TRUE(log.Contains("Received: " + body));
}

// The lines that start with "Version check failed: ".
std::vector<std::string> FailureLines(const velmora::testing::LogCapture& log) {
  std::vector<std::string> lines;
  for (const auto& line : log.Lines()) {
    if (line.starts_with("Version check failed: ")) lines.push_back(line);
  }
  return lines;
}

TEST_F(VersionUpdaterTest, AFailedRequestIsNamedInTheLogOnlyWithTheDebugFlag) {
  backend->Route(kVersions, Reply().Status(500));
  StartApp();
  ASSERT_TRUE(RunUntil([&] { return AlertShowing(); }));
  EXPECT_TRUE(FailureLines(log).empty());

  manager->isDebug = true;
  Press(true);
  ASSERT_TRUE(RunUntil([&] { return RequestsFor(kVersions) == 2u && AlertShowing(); }));
  ASSERT_TRUE(RunUntil([&] { return !FailureLines(log).empty(); }));
  const auto lines = FailureLines(log);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("500"), std::string::npos) << lines[0];
}

TEST_F(VersionUpdaterTest, AnAnswerThatIsNoVersionsResponseIsAlwaysLoggedAndKeptAsAbsent) {
  backend->Route(kVersions, Reply().Body("<html>maintenance</html>"));
  StartApp();
  ASSERT_TRUE(RunUntil([&] { return AlertShowing(); }));
  const auto lines = FailureLines(log);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].starts_with("Version check failed: the answer is no versions response: "))
      << lines[0];
  EXPECT_FALSE(screens.versionManager->data.has_value());
}

TEST_F(VersionUpdaterTest, AnUnusableVersionIsLoggedAndTheAnswerKept) {
  backend->Route(kVersions, Reply().Body(VersionsBody("1.2.3", "2.0")));
  StartApp();
  ASSERT_TRUE(RunUntil([&] { return AlertShowing(); }));
  EXPECT_TRUE(
      log.Contains("Version check failed: apkVersionCode \"1.2.3\" is not a decimal number"));
  ASSERT_TRUE(screens.versionManager->data.has_value());
  EXPECT_EQ(screens.versionManager->data->responsePacket->versionCode, "2.0");
}

TEST_F(VersionUpdaterTest, AnAnswerWithNoVersionManagerToKeepItFailsTheCheck) {
  backend->Route(kVersions, Reply().Body(VersionsBody("1.0", "1.0")));
  StartApp();
  screens.versionManager->Object().Destroy();
  ASSERT_TRUE(RunUntil([&] { return AlertShowing(); }));
  EXPECT_TRUE(log.Contains(
      "Version check failed: the first scene has no VersionManager to keep the answer"));
  EXPECT_EQ(AlertTitle(), "Whoops!");
  EXPECT_FALSE(screens.splashScreen->ActiveSelf());
}

TEST_F(VersionUpdaterTest, ALeftoverPackageIsDeletedWhenTheFirstScreenIsCreated) {
  WriteDataFile("ApkDownload.apk", "old package");
  // The version answer is held back, so the file seen missing right after the start was deleted
  // without waiting for the check.
  backend->Route(kVersions, Reply().Delay(std::chrono::seconds(60)));
  StartApp();
  EXPECT_FALSE(std::filesystem::exists(DataFile("ApkDownload.apk")));
}

// The update panel: the package download, its progress and the installer.
class SelfUpdateTest : public testing::UpdateFixture {
 protected:
  // Brings the app to the update panel with version 2.0 on offer at `packageTarget`. The route for
  // the package itself is left to the test, which can replace it between attempts.
  void OfferUpdate(const std::string& packageTarget) {
    backend->Route(kVersions,
                   Reply().Body(VersionsBody("2.0", "1.0", "", backend->Url(packageTarget))));
    StartApp();
    ASSERT_TRUE(RunUntil([&] { return screens.updatePanel->ActiveSelf(); }));
    clock.RunFrames(1);
  }
  // The download is kept under this fixed name in the data folder, the same name that is cleared
  // away when the first screen is created.
  std::string PackagePath() const { return data.String() + "/ApkDownload.apk"; }
};

TEST_F(SelfUpdateTest, TheUpdateButtonDownloadsThePackageAndOpensTheInstaller) {
  const std::string package(300000, 'p');
  // At 60000 bytes a piece the 300000 bytes arrive in five pieces, so progress is reported on the
  // way and not just at the end.
  backend->Route("/app.apk", Reply().Body(package).Drip(60000, std::chrono::milliseconds(2)));
  OfferUpdate("/app.apk");
  EXPECT_FALSE(screens.updateFooter->ActiveSelf());
  EXPECT_FALSE(screens.installButton->Object().ActiveSelf());

  ASSERT_TRUE(screens.updateButton->Click());
  EXPECT_TRUE(screens.updateFooter->ActiveSelf());
  EXPECT_FALSE(screens.updateButton->Object().ActiveSelf());
  EXPECT_FALSE(screens.installButton->Object().ActiveSelf());
  // The dash stands until the first progress report arrives; the slider starts from zero with it.
  EXPECT_EQ(screens.packagePercentage->GetText(), "-");
  EXPECT_EQ(screens.packageSlider->GetValue(), 0.0f);
  EXPECT_EQ(clickSource->PlayCount(), 1);
  EXPECT_EQ(device.CallsNamed("vibrate").size(), 1u);

  // No further press is made here: the finished download opens the installer by itself.
  ASSERT_TRUE(RunUntil([&] { return !device.CallsNamed("startActivity").empty(); }));
  EXPECT_EQ(velmora::testing::ReadFileText(PackagePath()), package);
  // Every report is shown, 100 included.
  EXPECT_EQ(screens.packagePercentage->GetText(), "100%");
  EXPECT_EQ(screens.packageSlider->GetValue(), 100.0f);
  EXPECT_TRUE(screens.installButton->Object().ActiveSelf());

  const std::string authority = device.packageName + ".fileprovider";
  EXPECT_EQ(device.CallsNamed("getUriForFile"),
            (std::vector<RecordingDevice::Call>{{"getUriForFile", {authority, PackagePath()}}}));
  const auto intents = device.CallsNamed("startActivity");
  ASSERT_EQ(intents.size(), 1u);
  const std::string uri = intents[0].args[0];
  // Searching from position 0 makes this a prefix test. The scheme and authority are fixed, while
  // the rest of the address is left to the device's file provider.
  EXPECT_EQ(uri.rfind("content://" + authority + "/", 0), 0u) << uri;
  EXPECT_EQ(intents[0].args[1], "application/vnd.android.package-archive");
  // The flags are recorded as decimal text, so the combined value is compared as "268435457".
  EXPECT_EQ(intents[0].args[2], std::to_string(0x10000000 | 0x00000001));
  EXPECT_FALSE(AlertShowing());

  // The install button opens the installer again for the same file.
  ASSERT_TRUE(screens.installButton->Click());
  ASSERT_EQ(device.CallsNamed("startActivity").size(), 2u);
  // The whole recorded call is compared, so address, type and flags must all be the same as on the
  // first opening.
  EXPECT_EQ(device.CallsNamed("startActivity")[1], intents[0]);
  EXPECT_EQ(RequestsFor("/app.apk"), 1u);
}

TEST_F(SelfUpdateTest, InstallingLogsWithTheDebugFlagAndAFailedStartOnlyLogs) {
  backend->Route("/app.apk", Reply().Body("package"));
  OfferUpdate("/app.apk");
  manager->isDebug = true;
  // The device still records the call that it makes fail, which is why one startActivity is
  // counted below. The wait is therefore on the install button.
  device.failingMethod = "startActivity";
  ASSERT_TRUE(screens.updateButton->Click());
  ASSERT_TRUE(RunUntil([&] { return screens.installButton->Object().ActiveSelf(); }));
  EXPECT_TRUE(log.Contains("installing app.."));
  EXPECT_EQ(device.CallsNamed("startActivity").size(), 1u);
  bool loggedError = false;
  // Any captured line that begins with "Error: " will do; the text after it is not fixed here.
  for (const auto& line : log.Lines()) loggedError |= line.rfind("Error: ", 0) == 0;
  EXPECT_TRUE(loggedError);
  EXPECT_FALSE(AlertShowing());
}

TEST_F(SelfUpdateTest, AFailedDownloadIsRetriedFromZeroByTheAlertsOk) {
  backend->Route("/app.apk", Reply().Status(503).Body("busy"));
  OfferUpdate("/app.apk");
  ASSERT_TRUE(screens.updateButton->Click());
  ASSERT_TRUE(RunUntil([&] { return AlertShowing(); }));
  EXPECT_EQ(AlertTitle(), "Whoops!");
  // The download's alert carries the status of the failed answer, unlike the version check, which
  // shows the same connection text for every failure.
  EXPECT_NE(AlertMessage().find("503"), std::string::npos) << AlertMessage();
  clock.RunFrames(1);
  EXPECT_TRUE(OkShown());
  // Here the alert offers OK alone, whereas a failed version check can also be closed.
  EXPECT_FALSE(CloseShown());
  EXPECT_TRUE(device.CallsNamed("startActivity").empty());

  backend->Route("/app.apk", Reply().Body("package"));
  // These made-up values make the reset visible: the failed attempt may have left "-" and 0
  // behind, and a retry that reset nothing would then pass unnoticed.
  screens.packagePercentage->SetText("stale");
  screens.packageSlider->SetValue(50.0f);
  Press(true);
  EXPECT_EQ(screens.packagePercentage->GetText(), "-");
  EXPECT_EQ(screens.packageSlider->GetValue(), 0.0f);
  ASSERT_TRUE(RunUntil([&] { return !device.CallsNamed("startActivity").empty(); }));
  EXPECT_EQ(RequestsFor("/app.apk"), 2u);
  // The file holds just the second answer, so nothing of the failed attempt's "busy" was kept in
  // front of it.
  EXPECT_EQ(velmora::testing::ReadFileText(PackagePath()), "package");
}

TEST_F(SelfUpdateTest, TheInstallButtonBeforeAnyDownloadOnlyLogsThatTheFileIsMissing) {
  backend->Route("/app.apk", Reply().Body("package"));
  OfferUpdate("/app.apk");
  // The install button is hidden until a download has finished, so the test shows it by hand to
  // reach the case of a missing file.
  screens.installButton->Object().SetActive(true);
  clock.RunFrames(1);
  ASSERT_TRUE(screens.installButton->Click());
  EXPECT_TRUE(log.Contains("APK file not found at path: " + PackagePath()));
  // The file is looked for before a content address is requested, so neither device call is made.
  EXPECT_TRUE(device.CallsNamed("getUriForFile").empty());
  EXPECT_TRUE(device.CallsNamed("startActivity").empty());
  EXPECT_FALSE(AlertShowing());
  EXPECT_EQ(RequestsFor("/app.apk"), 0u);
}

}  // namespace
}  // namespace velmora::testing
