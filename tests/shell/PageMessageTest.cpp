#include <string>
#include <vector>

#include "shell/PageMessageDecoder.h"
#include "support/ShellFixture.h"

namespace velmora::shell {
namespace {

using testing::ShellFixture;
using Kind = PageMessageDecoder::Kind;

TEST(PageMessageEnvelopeTest, DecodesTheFourFieldsAndIgnoresOtherKeys) {
  const auto envelope = PageMessageDecoder::Decode(
      R"({"type":"SocialShare","message":"m","title":"t","subject":"s","extra":{"a":1}})");
  ASSERT_TRUE(envelope.has_value());
  EXPECT_EQ(envelope->type, "SocialShare");
  EXPECT_EQ(envelope->message, "m");
  EXPECT_EQ(envelope->title, "t");
  EXPECT_EQ(envelope->subject, "s");
  const auto bare = PageMessageDecoder::Decode(R"({"type":"Close"})");
  ASSERT_TRUE(bare.has_value());
  EXPECT_EQ(bare->message, "");
}

TEST(PageMessageEnvelopeTest, TextThatIsNotAnEnvelopeIsRefused) {
  for (const char* text : {"", "Close", "[]", "\"Close\"", "{\"type\":"}) {
    EXPECT_FALSE(PageMessageDecoder::Decode(text).has_value()) << text;
  }
}

TEST(PageMessageEnvelopeTest, TypesAreComparedExactlyInTheirOrder) {
  const std::vector<std::pair<std::string, Kind>> table = {
      {"Orientation_Horizontal", Kind::OrientationHorizontal},
      {"Orientation_Vertical", Kind::OrientationVertical},
      {"UpdateObject", Kind::UpdateObject},
      {"UpdateShowUrl", Kind::UpdateShowUrl},
      {"SocialShare", Kind::SocialShare},
      {"UpdateShowUri", Kind::UpdateShowUri},
      {"UpdateDownloadUri", Kind::UpdateDownloadUri},
      {"JoinTable", Kind::JoinTable},
      {"Close", Kind::Close},
      {"Logout", Kind::Logout},
      {"Refresh", Kind::Refresh},
      {"DocumentReady", Kind::DocumentReady},
      {"CheckAvailability", Kind::CheckAvailability},
      {"ReturnPlayUrl", Kind::ReturnPlayUrl},
      {"DownloadGame", Kind::DownloadGame},
      {"close", Kind::Unknown},
      {"Close ", Kind::Unknown},
      {"DOWNLOADGAME", Kind::Unknown},
      {"", Kind::Unknown},
  };
  for (const auto& [type, kind] : table) EXPECT_EQ(PageMessageDecoder::KindOf(type), kind) << type;
  // The order of the enumeration is the order of the tests.
  EXPECT_EQ(static_cast<int>(Kind::DownloadGame), 14);
}

class PageMessageTest : public testing::ShellFixture {
 protected:
  PageMessageTest() {
    OpenDashboard();
    RunFor(0.5);
    page().ClearScripts();
  }
};

TEST_F(PageMessageTest, CloseQuitsAndTheSameWordInLowerCaseIsIgnored) {
  // The lower-case word has to go first, since the quit flag stays up once it is raised.
  Post("close");
  EXPECT_FALSE(runtime.QuitRequested());
  Post("Close");
  EXPECT_TRUE(runtime.QuitRequested());
}

// A missing type and an empty one count the same. Debug mode is on because otherwise the lines
// would be absent for any message.
TEST_F(PageMessageTest, AMessageWithoutTypeDoesNothingNotEvenTheDebugLines) {
  gameManager->isDebug = true;
  PostText(R"({"message":"x"})");
  PostText(R"({"type":"","message":"x"})");
  PostText("not json at all");
  for (const auto& line : log.Lines()) {
    EXPECT_FALSE(line.starts_with("Path:- ")) << line;
    EXPECT_FALSE(line.starts_with("Data:- ")) << line;
  }
  EXPECT_TRUE(scripts().empty());
}

TEST_F(PageMessageTest, DebugModeLogsTheTypeAndThePostedText) {
  gameManager->isDebug = true;
  const std::string text = R"({"type":"DocumentReady","more":"keys are fine"})";
  PostText(text);
  EXPECT_TRUE(log.Contains("Path:- DocumentReady"));
  // The posted text is logged as it came, including keys that the envelope does not know.
  EXPECT_TRUE(log.Contains("Data:- " + text));
  EXPECT_TRUE(log.Contains("DocumentReady"));
  EXPECT_TRUE(scripts().empty());
}

TEST_F(PageMessageTest, RefreshReloadsTheIndexUrlNotTheCurrentPage) {
  // Moves the page away from the index first; otherwise reloading the current page and loading the
  // index would look the same.
  page().LoadUrl(Origin() + "/build/wallet.html");
  Post("Refresh");
  EXPECT_EQ(page().LoadedUrls(), (std::vector<std::string>{Origin() + "/build/wallet.html",
                                                           Origin() + "/build/index.html"}));
}

TEST_F(PageMessageTest, JoinTableCallsTheJoinHandlerWithTrueAndToastsOnlyInDebugMode) {
  std::vector<bool> joins;
  // Replaces the manager's join handler with a recorder. The handler runs without debug mode,
  // while the toast and the message text in the log appear only once it is on.
  manager->action = [&](bool value) { joins.push_back(value); };
  Post("JoinTable", "table 7");
  EXPECT_EQ(joins, std::vector<bool>{true});
  EXPECT_TRUE(device.CallsNamed("ShowToast").empty());
  gameManager->isDebug = true;
  Post("JoinTable", "table 8");
  ASSERT_EQ(device.CallsNamed("ShowToast").size(), 1u);
  EXPECT_EQ(device.CallsNamed("ShowToast")[0].args, std::vector<std::string>{"Play new game!"});
  EXPECT_TRUE(log.Contains("message.message :- table 8"));
}

// makeShare takes title, subject and message in that order, as the second call with T, S and m
// shows. Missing values are passed as empty strings, not left out.
TEST_F(PageMessageTest, SocialShareWithoutTitleOrSubjectSharesEmptyValuesAfterTheClick) {
  Post("SocialShare", "come and play");
  ASSERT_EQ(device.CallsNamed("makeShare").size(), 1u);
  EXPECT_EQ(device.CallsNamed("makeShare")[0].args,
            (std::vector<std::string>{"", "", "come and play"}));
  EXPECT_EQ(click->PlayCount(), 1);
  PostText(R"({"type":"SocialShare","message":"m","title":"T","subject":"S"})");
  EXPECT_EQ(device.CallsNamed("makeShare")[1].args, (std::vector<std::string>{"T", "S", "m"}));
}

// No frame runs between a post and its check, so the link is opened within the post and does not
// wait for the permission answers. The first type goes to OpenURL, the second to makePayment.
TEST_F(PageMessageTest, LinkMessagesOpenTheLinkAndAskForPermissionsWithoutWaiting) {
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

TEST_F(PageMessageTest, MessagesFromAnotherOriginAreDroppedWithADebugLine) {
  gameManager->isDebug = true;
  // The local server's origin must match in scheme, host and port: one entry differs only in its
  // port, another only in using https. The opaque origin "null" and an empty one are refused as
  // well.
  for (const std::string& origin :
       std::vector<std::string>{"http://evil.example", "http://127.0.0.1:1",
                                "https://127.0.0.1:" + std::to_string(server->Port), "null", ""}) {
    nlohmann::json envelope = {{"type", "Close"}};
    page().PostMessage(envelope.dump(), origin);
    EXPECT_FALSE(runtime.QuitRequested()) << origin;
  }
  Post("Logout", "", "http://localhost.evil.example");
  EXPECT_TRUE(scripts().empty());
  size_t dropped = 0;
  for (const auto& line : log.Lines()) {
    if (line.starts_with("Page message from another origin dropped: ")) ++dropped;
  }
  // Five origins from the loop plus the Logout above give one line each.
  EXPECT_EQ(dropped, 6u);
  Post("Close", "", Origin() + "/");  // the same origin, written as a URL
  EXPECT_TRUE(runtime.QuitRequested());
}

TEST_F(PageMessageTest, WithLoadIsDirectOnlyTheDevelopmentPageServerIsTrusted) {
  gameManager->loadIsDirect = true;
  Post("Close");  // the local server's origin
  EXPECT_FALSE(runtime.QuitRequested());
  Post("Close", "", manager->TrustedOrigin());
  EXPECT_TRUE(runtime.QuitRequested());
}

}  // namespace
}  // namespace velmora::shell
