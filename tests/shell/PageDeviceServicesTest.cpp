#include <filesystem>
#include <string>
#include <vector>

#include "support/FileText.h"
#include "support/ShellFixture.h"

namespace velmora::shell {
namespace {

namespace fs = std::filesystem;
using testing::ShellFixture;
using velmora::testing::ReadFileText;

class PageDeviceServicesTest : public testing::ShellFixture {
 protected:
  PageDeviceServicesTest() {
    device.downloadFolder = data.Path() / "Download";
    OpenDashboard();
    RunFor(0.5);
    page().ClearScripts();
  }

  // The permissions looked up, one name per HasPermission call.
  std::vector<std::string> LookedAt() const {
    std::vector<std::string> names;
    for (const auto& call : device.CallsNamed("HasPermission")) names.push_back(call.args.at(0));
    return names;
  }
  size_t RunningRoutines() { return runtime.Routines().CountFor(*manager); }
};

TEST_F(PageDeviceServicesTest, WithEveryPermissionGrantedARunLooksAtEachInSixConsecutiveFrames) {
  for (const auto& permission : PageDeviceServices::Permissions())
    device.granted.insert(permission);
  device.calls.clear();
  const auto startFrame = runtime.FrameCount();
  std::vector<unsigned long long> frames;
  manager->StartRoutine(PageDeviceServices::AskForPermissions());
  frames.push_back(runtime.FrameCount());
  for (int i = 0; i < 8; ++i) {
    const size_t before = LookedAt().size();
    clock.RunFrames(1);
    if (LookedAt().size() > before) frames.push_back(runtime.FrameCount());
  }
  EXPECT_EQ(LookedAt(), PageDeviceServices::Permissions());
  EXPECT_EQ(frames,
            (std::vector<unsigned long long>{startFrame, startFrame + 1, startFrame + 2,
                                             startFrame + 3, startFrame + 4, startFrame + 5}));
  EXPECT_TRUE(device.CallsNamed("RequestPermission").empty());
  EXPECT_EQ(RunningRoutines(), 0u);
}

TEST_F(PageDeviceServicesTest, ARefusedCameraIsAskedForOnceAndTheRunStaysAtIt) {
  device.granted.insert("android.permission.RECORD_AUDIO");
  device.calls.clear();
  manager->StartRoutine(PageDeviceServices::AskForPermissions());
  clock.RunFrames(20);
  const auto requests = device.CallsNamed("RequestPermission");
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].args, std::vector<std::string>{"android.permission.CAMERA"});
  const auto looked = LookedAt();
  EXPECT_EQ(looked.size(), 21u);
  for (size_t i = 1; i < looked.size(); ++i) EXPECT_EQ(looked[i], "android.permission.CAMERA");
  EXPECT_EQ(RunningRoutines(), 1u);
  // Granted later (in the system settings): the run goes on and ends.
  device.granted.insert("android.permission.CAMERA");
  device.grantOnRequest = true;
  clock.RunFrames(20);
  EXPECT_EQ(RunningRoutines(), 0u);
}

TEST_F(PageDeviceServicesTest, TwoMessagesStartTwoIndependentRuns) {
  Post("UpdateShowUrl", "https://example.invalid/a");
  Post("UpdateShowUri", "pay://b");
  EXPECT_EQ(RunningRoutines(), 2u);
  EXPECT_EQ(device.CallsNamed("RequestPermission").size(), 2u);  // both asked for the microphone
}

TEST_F(PageDeviceServicesTest, TheQrCodeImageIsSavedAndASecondOneReplacesIt) {
  Post("UpdateDownloadUri", "iVBORw0KGgpmaXJzdA==");  // "\x89PNG\r\n\x1a\nfirst"
  const fs::path image = device.downloadFolder / "QRCodeImg.png";
  EXPECT_EQ(ReadFileText(image), std::string("\x89PNG\r\n\x1a\nfirst"));
  Post("UpdateDownloadUri", "c2Vjb25k");
  EXPECT_EQ(ReadFileText(image), "second");
  EXPECT_EQ(click->PlayCount(), 2);
  EXPECT_EQ(RunningRoutines(), 2u);
}

TEST_F(PageDeviceServicesTest, TextThatIsNotBareBase64WritesNothing) {
  for (const char* text : {"data:image/png;base64,c2Vjb25k", "c2Vjb25", "c2Vj*25k", "===="}) {
    Post("UpdateDownloadUri", text);
    EXPECT_FALSE(fs::exists(device.downloadFolder / "QRCodeImg.png")) << text;
  }
}

TEST_F(PageDeviceServicesTest, PaymentLinksGoToTheHostActivityAndAreLoggedInDebugMode) {
  gameManager->isDebug = true;
  Post("UpdateShowUri", "upi://pay?am=10");
  EXPECT_EQ(device.CallsNamed("makePayment").at(0).args,
            std::vector<std::string>{"upi://pay?am=10"});
  EXPECT_TRUE(log.Contains("UpdateShowUri :- upi://pay?am=10"));
}

TEST_F(PageDeviceServicesTest, AFailingHostActivityEndsOnlyThatMessage) {
  device.failingMethod = "makeShare";
  Post("SocialShare", "x");
  bool logged = false;
  for (const auto& line : log.Lines()) {
    if (line.starts_with("web view page message handler failed")) logged = true;
  }
  EXPECT_TRUE(logged);
  Post("Close");
  EXPECT_TRUE(runtime.QuitRequested());
}

TEST_F(PageDeviceServicesTest, ToastsAreShownOnlyInDebugMode) {
  manager->Devices().ShowToast("hidden");
  EXPECT_TRUE(device.CallsNamed("ShowToast").empty());
  gameManager->isDebug = true;
  manager->Devices().ShowToast("shown");
  EXPECT_EQ(device.CallsNamed("ShowToast").at(0).args, std::vector<std::string>{"shown"});
}

TEST_F(PageDeviceServicesTest, SocialShareWithoutTitleOrSubjectSharesEmptyValuesAfterTheClick) {
  Post("SocialShare", "come and play");
  ASSERT_EQ(device.CallsNamed("makeShare").size(), 1u);
  EXPECT_EQ(device.CallsNamed("makeShare")[0].args,
            (std::vector<std::string>{"", "", "come and play"}));
  EXPECT_EQ(click->PlayCount(), 1);
  PostText(R"({"type":"SocialShare","message":"m","title":"T","subject":"S"})");
  EXPECT_EQ(device.CallsNamed("makeShare")[1].args, (std::vector<std::string>{"T", "S", "m"}));
}

TEST_F(PageDeviceServicesTest, LinkMessagesOpenTheLinkAndAskForPermissionsWithoutWaiting) {
  Post("UpdateShowUrl", "https://example.invalid/help");
  EXPECT_EQ(device.CallsNamed("OpenURL").at(0).args,
            std::vector<std::string>{"https://example.invalid/help"});
  Post("UpdateShowUri", "upi://pay?pa=x");
  EXPECT_EQ(device.CallsNamed("makePayment").at(0).args,
            std::vector<std::string>{"upi://pay?pa=x"});
  EXPECT_EQ(click->PlayCount(), 2);
  // Each started its own permission run, which looked at the microphone at once.
  EXPECT_EQ(device.CallsNamed("RequestPermission").size(), 2u);
}

}  // namespace
}  // namespace velmora::shell
