// The splash's bundle download when the versions answer names the archive's
// SHA-256, and when a download is cut off and retried.

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <optional>
#include <string>

#include "server/SimpleHTTPServer.h"
#include "storage/DownloadPlaces.h"
#include "storage/PreferenceStore.h"
#include "support/NetTestHelpers.h"
#include "support/UpdateFixture.h"
#include "text/Sha256.h"

namespace velmora::testing {
namespace {

namespace fs = std::filesystem;

constexpr const char* kVersions = "/api/v1/versions";
constexpr const char* kArchive = "/bundle/build.zip";
constexpr const char* kMismatch = "The downloaded archive did not match its checksum.";

// Each test begins with bundle 1.0 installed and its old page on disk, so a page or version left
// unchanged shows that nothing was installed. A test sets the routes with OfferBundle and
// ServeArchive before it starts the splash, and may set them again midway to change what the
// backend answers.
class SplashScriptIntegrityTest : public UpdateFixture {
 protected:
  SplashScriptIntegrityTest() {
    WriteDataFile("build/index.html", "old page");
    storage::PreferenceStore::SetHtmlVersion("1.0");
  }
  // Offers bundle 2.0 with `sha256` as its newZipSha256 (none when nullopt).
  void OfferBundle(const std::optional<std::string>& sha256) {
    // The fragment brings its own leading comma, so without a hash the object closes right after
    // the URL and stays valid JSON.
    const std::string hash = sha256 ? R"(,"newZipSha256":")" + *sha256 + "\"" : "";
    backend->Route(kVersions, Reply().Body(R"({"errorCode":0,"success":true,"responsePacket":)"
                                           R"({"versionCode":"2.0","apkVersionCode":"1.0",)"
                                           R"("newZipUrl":")" +
                                           backend->Url(kArchive) + "\"" + hash + "}}"));
  }
  // Serves the archive as a server that takes up resumes, the first answer
  // cut after `cutFirst` bytes when set, counting the body bytes it answers.
  void ServeArchive(std::optional<size_t> cutFirst = std::nullopt,
                    const std::string& validator = "\"b2\"") {
    backend->Route(kArchive, [this, cutFirst, validator](const RecordedRequest& request) {
      // Only the first archive answer of a whole test can be cut. A second ServeArchive call
      // replaces the route but not the count, so a cut passed to it after an answer has gone out
      // would have no effect.
      const bool first = archiveAnswers++ == 0;
      Reply reply = RangedReply(request, archive, validator, first ? cutFirst : std::nullopt);
      // Counts the body actually answered, so a cut or partial answer adds just its own bytes and
      // the sum tells a resume from a fresh start.
      archiveBytes += reply.body.size();
      return reply;
    });
  }
  bool DashboardLoaded() const { return dashboardLoads > 0; }
  fs::path PartsFolder() const { return DataFile(".update-state/partial-downloads"); }

  const std::string archive =
      ZipText({{"build/index.html", "new page"}, {"build/app.js", PatternBytes(50000, 9)}});
  std::atomic<int> archiveAnswers{0};
  std::atomic<size_t> archiveBytes{0};
};

TEST_F(SplashScriptIntegrityTest, AnArchiveThatDoesNotMatchItsHashIsNeitherUnpackedNorKept) {
  // A malformed hash has to fail just like a wrong one; it must not pass for an absent hash, which
  // would let the archive in unchecked.
  const std::string cases[] = {
      text::Sha256::Of("another archive"),  // another file's hash
      "12345",                              // not 64 hex digits
      std::string(64, 'g'),                 // 64 characters, not hex
  };
  for (const std::string& sha256 : cases) {
    SCOPED_TRACE(sha256);
    OfferBundle(sha256);
    ServeArchive();
    runtime.LoadScene("Splash");
    clock.RunFrames(1);
    ASSERT_TRUE(RunUntil([&] { return AlertShowing(); }));
    EXPECT_EQ(AlertTitle(), "Whoops!");
    EXPECT_EQ(AlertMessage(), kMismatch);
    EXPECT_EQ(storage::PreferenceStore::GetHtmlVersion(), "1.0");
    EXPECT_EQ(ReadDataFile("build/index.html"), "old page");
    EXPECT_FALSE(fs::exists(DataFile("build.zip")));
    EXPECT_FALSE(fs::exists(DataFile(".bundle-update")));
    EXPECT_TRUE(fs::is_empty(PartsFolder())) << "a file that failed its check is not kept";
    // Hides this round's alert, since the next round waits for AlertShowing() and would otherwise
    // be satisfied at once by the old one.
    manager->alertObject->SetActive(false);
  }
}

TEST_F(SplashScriptIntegrityTest, AMatchingHashInEitherCaseInstallsAndAnAbsentOneIsNotChecked) {
  std::string upper = text::Sha256::Of(archive);
  // The cast to unsigned char is needed because std::toupper is undefined for negative values
  // other than EOF.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const std::optional<std::string> cases[] = {upper, std::string(), std::nullopt};
  for (const auto& sha256 : cases) {
    SCOPED_TRACE(sha256.value_or("absent"));
    // The round before left version 2.0 and a loaded dashboard behind. Without both resets the
    // offered 2.0 would count as current and the wait below would end before the splash had done
    // anything.
    storage::PreferenceStore::SetHtmlVersion("1.0");
    dashboardLoads = 0;
    OfferBundle(sha256);
    ServeArchive();
    StartApp();
    // Waiting for either outcome lets a refused archive fail on the next line with the alert's own
    // message instead of as a bare timeout.
    ASSERT_TRUE(RunUntil([&] { return DashboardLoaded() || AlertShowing(); }));
    EXPECT_FALSE(AlertShowing()) << AlertMessage();
    EXPECT_EQ(storage::PreferenceStore::GetHtmlVersion(), "2.0");
    EXPECT_EQ(ReadDataFile("build/index.html"), "new page");
  }
}

TEST_F(SplashScriptIntegrityTest, ACutOffDownloadIsFinishedByTheRetryWithOnlyTheRest) {
  // For an archive of 60000 bytes the cut is at 36000, which leaves 24000 for the retry.
  const size_t cut = archive.size() * 6 / 10;
  OfferBundle(text::Sha256::Of(archive));
  ServeArchive(cut);
  StartApp();
  ASSERT_TRUE(RunUntil([&] { return AlertShowing(); }));
  EXPECT_EQ(AlertTitle(), "Whoops!");
  EXPECT_EQ(archiveBytes.load(), cut);
  EXPECT_EQ(storage::PreferenceStore::GetHtmlVersion(), "1.0");
  EXPECT_EQ(ReadDataFile("build/index.html"), "old page");

  Press(true);
  ASSERT_TRUE(RunUntil([&] { return DashboardLoaded(); }));
  // The cut part plus the rest add up to exactly one archive; a retry from the beginning would
  // give the cut on top of the full size.
  EXPECT_EQ(archiveBytes.load(), archive.size()) << "the retry fetched only the remaining bytes";
  // Byte equality shows that the two pieces were joined at the right offset, which the byte count
  // alone can't.
  EXPECT_EQ(ReadDataFile("build.zip"), archive);
  EXPECT_EQ(storage::PreferenceStore::GetHtmlVersion(), "2.0");
  EXPECT_EQ(ReadDataFile("build/index.html"), "new page");
  EXPECT_TRUE(fs::is_empty(PartsFolder()));
}

TEST_F(SplashScriptIntegrityTest, APartKeptForABundleNoLongerOfferedIsDropped) {
  // A download of 2.0 was cut off; then the backend went back to 1.0, the
  // bundle in place: the part of 2.0 is not wanted any more.
  OfferBundle(text::Sha256::Of(archive));
  ServeArchive(archive.size() / 2);
  StartApp();
  ASSERT_TRUE(RunUntil([&] { return AlertShowing(); }));
  // Makes sure that a part was really kept, or the empty folder at the end would prove nothing.
  ASSERT_FALSE(fs::is_empty(PartsFolder()));
  backend->Route(kVersions, Reply().Body(R"({"errorCode":0,"success":true,"responsePacket":)"
                                         R"({"versionCode":"1.0","apkVersionCode":"1.0",)"
                                         R"("newZipUrl":")" +
                                         backend->Url(kArchive) + R"("}})"));
  // Starts the app again rather than pressing the alert's button, so the splash decides from the
  // new versions answer, where 1.0 equals the installed version.
  StartApp();
  ASSERT_TRUE(RunUntil([&] { return DashboardLoaded(); }));
  EXPECT_TRUE(fs::is_empty(PartsFolder()));
  EXPECT_EQ(ReadDataFile("build/index.html"), "old page");
}

TEST_F(SplashScriptIntegrityTest, ARetryAfterTheArchiveChangedOnTheServerFetchesItWhole) {
  const size_t cut = archive.size() * 6 / 10;
  OfferBundle(text::Sha256::Of(archive));
  ServeArchive(cut, "\"b2\"");
  StartApp();
  ASSERT_TRUE(RunUntil([&] { return AlertShowing(); }));
  // The same URL now answers under another validator: If-Range gets a 200.
  ServeArchive(std::nullopt, "\"b2-rebuilt\"");
  Press(true);
  ASSERT_TRUE(RunUntil([&] { return DashboardLoaded(); }));
  // With 60000 bytes cut at 36000 this is 96000, where a resume would have stopped at 60000.
  // Joining the old part to the rebuilt file's tail could mix two different archives.
  EXPECT_EQ(archiveBytes.load(), cut + archive.size()) << "the retry started from byte 0";
  EXPECT_EQ(ReadDataFile("build.zip"), archive);
  EXPECT_EQ(storage::PreferenceStore::GetHtmlVersion(), "2.0");
}

TEST_F(SplashScriptIntegrityTest, TooLittleFreeSpaceFailsBeforeTheBodyAndKeepsTheInstalledBundle) {
  // Twice the archive, rounded up to whole megabytes, is 1 MB.
  const auto previous = storage::DownloadPlaces::SetFreeSpaceProbe(
      [](const fs::path&) { return std::optional<std::uint64_t>(10); });
  OfferBundle(std::nullopt);
  ServeArchive();
  StartApp();
  const bool alerted = RunUntil([&] { return AlertShowing(); });
  // The probe is static and outlives the fixture, so it is put back before the assertion: a
  // failing ASSERT_TRUE returns from the test at once and would leave later tests with 10 bytes of
  // free space.
  storage::DownloadPlaces::SetFreeSpaceProbe(previous);
  ASSERT_TRUE(alerted);
  EXPECT_EQ(AlertTitle(), "Whoops!");
  EXPECT_EQ(AlertMessage(), "not enough free space: 1 MB needed");
  EXPECT_EQ(storage::PreferenceStore::GetHtmlVersion(), "1.0");
  EXPECT_EQ(ReadDataFile("build/index.html"), "old page");
  EXPECT_FALSE(fs::exists(DataFile("build.zip")));
  EXPECT_TRUE(fs::is_empty(PartsFolder()));

  // With room again, OK installs it.
  Press(true);
  ASSERT_TRUE(RunUntil([&] { return DashboardLoaded(); }));
  EXPECT_EQ(storage::PreferenceStore::GetHtmlVersion(), "2.0");
}

}  // namespace
}  // namespace velmora::testing
