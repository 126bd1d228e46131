/*
 * Posts page messages to an open dashboard and checks what reaches the fake device: permission
 * lookups and requests, saved images, payment and share calls, and toasts. The device records its
 * calls by name, and the tests read that record back. Permission runs are routines owned by
 * manager that advance with the virtual clock, so the number of frames run decides how far they
 * get. The last tests cover the deep-link receiver, both while running and at launch.
 */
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

class DeviceServicesTest : public testing::ShellFixture {
 protected:
  DeviceServicesTest() {
    device.downloadFolder = data.Path() / "Download";
    OpenDashboard();
    // Lets the opening of the dashboard settle, so that the exact routine counts in the tests
    // start from zero.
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

TEST_F(DeviceServicesTest, WithEveryPermissionGrantedARunLooksAtEachInSixConsecutiveFrames) {
  for (const auto& permission : PageHost::Permissions()) device.granted.insert(permission);
  // Lookups made before the run must not count, as the whole list is compared below.
  device.calls.clear();
  const auto startFrame = runtime.FrameCount();
  std::vector<unsigned long long> frames;
  manager->StartRoutine(manager->AskForPermissions());
  // The first lookup happens inside StartRoutine, before any frame has run, so the starting frame
  // is entered by hand. The loop then adds a frame only if the lookups grew during it; its eight
  // frames outlast the five that are needed, which would expose a lookup too many.
  frames.push_back(runtime.FrameCount());
  for (int i = 0; i < 8; ++i) {
    const size_t before = LookedAt().size();
    clock.RunFrames(1);
    if (LookedAt().size() > before) frames.push_back(runtime.FrameCount());
  }
  EXPECT_EQ(LookedAt(), PageHost::Permissions());
  EXPECT_EQ(frames,
            (std::vector<unsigned long long>{startFrame, startFrame + 1, startFrame + 2,
                                             startFrame + 3, startFrame + 4, startFrame + 5}));
  EXPECT_TRUE(device.CallsNamed("RequestPermission").empty());
  EXPECT_EQ(RunningRoutines(), 0u);
}

TEST_F(DeviceServicesTest, ARefusedCameraIsAskedForOnceAndTheRunStaysAtIt) {
  device.granted.insert("android.permission.RECORD_AUDIO");
  device.calls.clear();
  manager->StartRoutine(manager->AskForPermissions());
  clock.RunFrames(20);
  const auto requests = device.CallsNamed("RequestPermission");
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].args, std::vector<std::string>{"android.permission.CAMERA"});
  const auto looked = LookedAt();
  // One lookup of the microphone at the start, then one of the camera in each of the 20 frames: 1
  // + 20 = 21. The run keeps polling the refused permission but does not repeat the request.
  EXPECT_EQ(looked.size(), 21u);
  for (size_t i = 1; i < looked.size(); ++i) EXPECT_EQ(looked[i], "android.permission.CAMERA");
  EXPECT_EQ(RunningRoutines(), 1u);
  // Granted later (in the system settings): the run goes on and ends.
  device.granted.insert("android.permission.CAMERA");
  // The permissions after the camera are not granted yet either, so without this the run would
  // stop again at the next one.
  device.grantOnRequest = true;
  clock.RunFrames(20);
  EXPECT_EQ(RunningRoutines(), 0u);
}

TEST_F(DeviceServicesTest, TwoMessagesStartTwoIndependentRuns) {
  // A second message does not join or replace the run already under way. Neither run can finish,
  // because the microphone stays refused, so both are still counted.
  Post("UpdateShowUrl", "https://example.invalid/a");
  Post("UpdateShowUri", "pay://b");
  EXPECT_EQ(RunningRoutines(), 2u);
  EXPECT_EQ(device.CallsNamed("RequestPermission").size(), 2u);  // both asked for the microphone
}

TEST_F(DeviceServicesTest, TheQrCodeImageIsSavedAndASecondOneReplacesIt) {
  Post("UpdateDownloadUri", "iVBORw0KGgpmaXJzdA==");  // "\x89PNG\r\n\x1a\nfirst"
  const fs::path image = device.downloadFolder / "QRCodeImg.png";
  EXPECT_EQ(ReadFileText(image), std::string("\x89PNG\r\n\x1a\nfirst"));
  // The new content has 6 bytes against 13 before, so a file that was overwritten without being
  // truncated would show a leftover tail. It has no PNG signature either: the decoded bytes are
  // written as they come.
  Post("UpdateDownloadUri", "c2Vjb25k");
  EXPECT_EQ(ReadFileText(image), "second");
  EXPECT_EQ(click->PlayCount(), 2);
  // Each message also starts a permission run. Both are still waiting here, which shows that
  // saving the image does not depend on their end.
  EXPECT_EQ(RunningRoutines(), 2u);
}

TEST_F(DeviceServicesTest, TextThatIsNotBareBase64WritesNothing) {
  // In order: a data URI prefix, a length of 7 that is no multiple of 4, a character outside the
  // alphabet, and padding with no data.
  for (const char* text : {"data:image/png;base64,c2Vjb25k", "c2Vjb25", "c2Vj*25k", "===="}) {
    Post("UpdateDownloadUri", text);
    EXPECT_FALSE(fs::exists(device.downloadFolder / "QRCodeImg.png")) << text;
  }
}

TEST_F(DeviceServicesTest, PaymentLinksGoToTheHostActivityAndAreLoggedInDebugMode) {
  gameManager->isDebug = true;
  Post("UpdateShowUri", "upi://pay?am=10");
  // With no recorded call, at(0) throws and the test fails.
  EXPECT_EQ(device.CallsNamed("makePayment").at(0).args,
            std::vector<std::string>{"upi://pay?am=10"});
  EXPECT_TRUE(log.Contains("UpdateShowUri :- upi://pay?am=10"));
}

TEST_F(DeviceServicesTest, AFailingHostActivityEndsOnlyThatMessage) {
  // The share call fails inside the message handler. The failure has to end up as a log line, and
  // the Close message after it must still be handled.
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

TEST_F(DeviceServicesTest, ToastsAreShownOnlyInDebugMode) {
  manager->ShowToast("hidden");
  // Checked before debug mode is switched on, so the later at(0) can only be the second toast.
  EXPECT_TRUE(device.CallsNamed("ShowToast").empty());
  gameManager->isDebug = true;
  manager->ShowToast("shown");
  EXPECT_EQ(device.CallsNamed("ShowToast").at(0).args, std::vector<std::string>{"shown"});
}

// --- the deep-link receiver ---

class DeepLinkTest : public testing::ShellFixture {};

TEST_F(DeepLinkTest, LinksArrivingWhileRunningSetThePaymentReturnValue) {
  struct Row {
    std::string link;
    std::string value;  // paymentReturnValue afterwards, starting from "before"
    size_t logged;      // "Open AddCashUrl" lines
  };
  // The query is split before its values are decoded: "a%26b%3Dc" stays one value and becomes
  // "a&b=c", where decoding first would have cut it at the "&". In each row the value changes only
  // if a line is logged.
  const std::vector<Row> rows = {
      {"velmora://pay?AddCash=T42&ref=x", "T42", 1},
      {"velmora://pay?addcash=T42", "before", 0},
      {"velmora://pay?ADDCASH=T42", "before", 0},
      {"velmora://pay?AddCash=T%2042", "T 42", 1},
      {"velmora://pay?ref=1&AddCash=a%26b%3Dc#frag", "a&b=c", 1},
      {"velmora://pay?AddCash=", "", 1},
      {"velmora://pay", "before", 0},
      {"not a uri ?AddCash=T42", "before", 0},
      {"/relative?AddCash=T42", "before", 0},
  };
  for (const auto& row : rows) {
    log.Sink().Clear();
    deepLinks->paymentReturnValue = "before";
    device.DeliverDeepLink(row.link);
    EXPECT_EQ(deepLinks->lastLink, row.link);
    EXPECT_EQ(deepLinks->paymentReturnValue, row.value) << row.link;
    EXPECT_EQ(log.Sink().Count("Open AddCashUrl"), row.logged) << row.link;
    if (row.logged > 0) {
      EXPECT_EQ(deepLinks->queryKey, "AddCash");
    }
  }
}

TEST_F(DeepLinkTest, AnAppStartedWithoutALinkRecordsNone) {
  // With no link the receiver holds this marker rather than an empty string, while the payment
  // value is truly empty.
  EXPECT_EQ(deepLinks->lastLink, "[none]");
  EXPECT_EQ(deepLinks->paymentReturnValue, "");
  EXPECT_EQ(DeepLinkProcessor::Instance.get(), deepLinks);
}

TEST_F(DeepLinkTest, ALaunchLinkIsHandledAtCreation) {
  // Has to be set before the component is added, because the launch link is picked up at creation
  // and not delivered later.
  device.launchUrl = "velmora://open?AddCash=L7";
  auto& receiver = runtime.CreateObject("Receiver").AddComponent<DeepLinkProcessor>();
  clock.RunFrames(1);
  EXPECT_EQ(receiver.lastLink, "velmora://open?AddCash=L7");
  EXPECT_EQ(receiver.paymentReturnValue, "L7");
  EXPECT_EQ(DeepLinkProcessor::Instance.get(), &receiver);
}

TEST_F(DeepLinkTest, ALaunchLinkWithoutAQueryKeepsTheValueEmpty) {
  device.launchUrl = "velmora://open";
  auto& receiver = runtime.CreateObject("Receiver").AddComponent<DeepLinkProcessor>();
  clock.RunFrames(1);
  // A launch link without a query is still recorded; only the payment value and its log line
  // depend on the key.
  EXPECT_EQ(receiver.lastLink, "velmora://open");
  EXPECT_EQ(receiver.paymentReturnValue, "");
  EXPECT_FALSE(log.Contains("Open AddCashUrl"));
}

}  // namespace
}  // namespace velmora::shell
