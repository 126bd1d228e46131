// The self-update panel's package download when the versions answer names
// the package's SHA-256, and when a download is cut off and retried.

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <optional>
#include <string>

#include "support/NetTestHelpers.h"
#include "support/UpdateFixture.h"
#include "text/Sha256.h"

namespace velmora::testing {
namespace {

namespace fs = std::filesystem;

constexpr const char* kVersions = "/api/v1/versions";
constexpr const char* kPackage = "/app.apk";

class PackageIntegrityTest : public UpdateFixture {
 protected:
  // Offers package 2.0 with `sha256` as its apkSha256, then shows the panel.
  void OfferUpdate(const std::string& sha256) {
    backend->Route(kVersions,
                   Reply().Body(R"({"errorCode":0,"success":true,"responsePacket":)"
                                R"({"versionCode":"1.0","apkVersionCode":"2.0",)"
                                R"("newApkUrl":")" +
                                backend->Url(kPackage) + R"(","apkSha256":")" + sha256 + "\"}}"));
    StartApp();
    ASSERT_TRUE(RunUntil([&] { return screens.updatePanel->ActiveSelf(); }));
    clock.RunFrames(1);
  }
  // Serves the package as a server that takes up resumes, the first answer
  // cut after `cutFirst` bytes when set, counting the body bytes it answers.
  void ServePackage(std::optional<size_t> cutFirst = std::nullopt) {
    backend->Route(kPackage, [this, cutFirst](const RecordedRequest& request) {
      const bool first = answers++ == 0;
      Reply reply = RangedReply(request, package, "Thu, 01 Jan 2026 00:00:00 GMT",
                                first ? cutFirst : std::nullopt);
      bytes += reply.body.size();
      return reply;
    });
  }
  bool InstallerOpened() const { return !device.CallsNamed("startActivity").empty(); }

  const std::string package = PatternBytes(120000, 5);
  std::atomic<int> answers{0};
  std::atomic<size_t> bytes{0};
};

TEST_F(PackageIntegrityTest, APackageThatDoesNotMatchItsHashIsNeverHandedToTheInstaller) {
  OfferUpdate(text::Sha256::Of("another package"));
  ServePackage();
  ASSERT_TRUE(screens.updateButton->Click());
  ASSERT_TRUE(RunUntil([&] { return AlertShowing(); }));
  EXPECT_EQ(AlertTitle(), "Whoops!");
  EXPECT_EQ(AlertMessage(), "The downloaded archive did not match its checksum.");
  EXPECT_FALSE(InstallerOpened());
  EXPECT_FALSE(fs::exists(DataFile("ApkDownload.apk")));
  EXPECT_FALSE(screens.installButton->Object().ActiveSelf());
  EXPECT_TRUE(fs::is_empty(DataFile(".update-state/partial-downloads")));
}

TEST_F(PackageIntegrityTest, ACutOffPackageIsFinishedByTheRetryWithOnlyTheRest) {
  const size_t cut = package.size() * 6 / 10;
  OfferUpdate(text::Sha256::Of(package));
  ServePackage(cut);
  ASSERT_TRUE(screens.updateButton->Click());
  ASSERT_TRUE(RunUntil([&] { return AlertShowing(); }));
  EXPECT_EQ(AlertTitle(), "Whoops!");
  EXPECT_FALSE(InstallerOpened());
  Press(true);
  ASSERT_TRUE(RunUntil([&] { return InstallerOpened(); }));
  EXPECT_EQ(bytes.load(), package.size()) << "the retry fetched only the remaining bytes";
  EXPECT_EQ(ReadDataFile("ApkDownload.apk"), package);
  EXPECT_EQ(screens.packagePercentage->GetText(), "100%");
}

}  // namespace
}  // namespace velmora::testing
