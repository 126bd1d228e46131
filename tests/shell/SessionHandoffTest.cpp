#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "storage/PreferenceStore.h"
#include "support/FileText.h"
#include "support/ShellFixture.h"

namespace velmora::shell {
namespace {

namespace fs = std::filesystem;
namespace webview = velmora::webview;
using testing::ShellFixture;
using velmora::testing::ReadFileText;

// What the page posts after a login: the session as JSON text.
const std::string kSession =
    R"({"playerId":"p-1","userName":"asha","secretKey":"s3cret","addCashTxnId":"posted",)"
    R"("jwtAccessToken":"jwt-xyz","authToken":{"accessToken":"tok-123"},"sound":true})";

class SessionHandoffTest : public testing::ShellFixture {
 protected:
  fs::path SessionFile() const { return data.Path() / "LOGGED_IN_DATA.json"; }

  // The session JSON the handoff sends: the decoded record, with `addCash`.
  static std::string Handed(const std::string& addCash) {
    backend::LoginResponse session = backend::LoginResponse::FromJson(kSession);
    session.addCashTxnId = addCash;
    return session.ToJson();
  }
  static std::vector<std::string> ThreeCalls(const std::string& addCash) {
    const std::string text = Handed(addCash);
    return {R"(_setDataInStore( 'authToken', '{"accessToken":"tok-123"}' ))",
            "_setDataInStore( 'userDetails', " + text + " )",
            "navigateToDashboard( " + text + " )"};
  }
  void Reload() {
    page().StartLoad(manager->uri);
    page().FinishLoad();
    RunFor(0.31);
  }
};

TEST_F(SessionHandoffTest, AfterARestartWithAStoredSessionThePageGetsTheThreeCalls) {
  storage::PreferenceStore::SetLoggedInData(kSession);
  OpenDashboard();
  RunFor(0.31);
  EXPECT_EQ(scripts(), ThreeCalls(""));
  ASSERT_TRUE(gameManager->session.has_value());
  EXPECT_EQ(gameManager->session->userName, "asha");
}

TEST_F(SessionHandoffTest, WithoutAStoredSessionEveryLoadClearsThePageStore) {
  OpenDashboard();
  RunFor(0.31);
  Reload();
  Reload();
  // One clear for the opening load and one for each of the two reloads.
  EXPECT_EQ(scripts(), std::vector<std::string>(3, "_clearDataFromStore()"));
}

TEST_F(SessionHandoffTest, TheSessionThePagePostsIsStoredAsPostedAndHandedBackAfterEachLoad) {
  OpenDashboard();
  RunFor(0.31);
  page().ClearScripts();
  Post("UpdateObject", kSession);
  EXPECT_EQ(ReadFileText(SessionFile()), kSession);
  EXPECT_TRUE(scripts().empty());  // the page already holds it
  Reload();
  EXPECT_EQ(scripts(), ThreeCalls(""));
  page().ClearScripts();
  Reload();
  Reload();
  std::vector<std::string> twice = ThreeCalls("");
  // A copy is needed because insert must not be given a range from the vector it changes.
  const std::vector<std::string> once = twice;
  twice.insert(twice.end(), once.begin(), once.end());
  EXPECT_EQ(scripts(), twice);
}

TEST_F(SessionHandoffTest, APaymentLinkValueReachesThePageWhileTheFileKeepsWhatThePagePosted) {
  storage::PreferenceStore::SetLoggedInData(kSession);
  OpenDashboard();
  RunFor(0.31);
  page().ClearScripts();
  device.DeliverDeepLink("velmora://pay?AddCash=TXN-9");
  EXPECT_TRUE(scripts().empty());  // nothing at once: it waits for the next load
  Reload();
  EXPECT_EQ(scripts(), ThreeCalls("TXN-9"));
  EXPECT_EQ(ReadFileText(SessionFile()), kSession);
  page().ClearScripts();
  Reload();
  EXPECT_EQ(scripts(), ThreeCalls("TXN-9"));
}

TEST_F(SessionHandoffTest, LogoutClearsTheStoreRemovesTheFileAndTheNextLoadClearsAgain) {
  storage::PreferenceStore::SetLoggedInData(kSession);
  OpenDashboard();
  RunFor(0.31);
  page().ClearScripts();
  Post("Logout");
  EXPECT_EQ(scripts(),
            (std::vector<std::string>{"_clearDataFromStore()", "refreshPageAfterLogout()"}));
  EXPECT_FALSE(fs::exists(SessionFile()));
  EXPECT_FALSE(gameManager->session.has_value());
  page().ClearScripts();
  Reload();
  EXPECT_EQ(scripts(), std::vector<std::string>{"_clearDataFromStore()"});
}

TEST_F(SessionHandoffTest, AStoredTextThatDoesNotDecodeIsTreatedAsNoSessionAndKept) {
  storage::PreferenceStore::SetLoggedInData("{not json");
  gameManager->session = backend::LoginResponse::FromJson(kSession);
  OpenDashboard();
  RunFor(0.31);
  EXPECT_EQ(scripts(), std::vector<std::string>{"_clearDataFromStore()"});
  EXPECT_FALSE(gameManager->session.has_value());
  EXPECT_EQ(ReadFileText(SessionFile()), "{not json");
}

TEST_F(SessionHandoffTest, AnUpdateThatDoesNotDecodeIsStoredButKeepsTheSessionInMemory) {
  OpenDashboard();
  RunFor(0.31);
  Post("UpdateObject", kSession);
  Post("UpdateObject", "garbage");
  EXPECT_EQ(ReadFileText(SessionFile()), "garbage");
  ASSERT_TRUE(gameManager->session.has_value());
  EXPECT_EQ(gameManager->session->playerId, "p-1");
  page().ClearScripts();
  Reload();
  EXPECT_EQ(scripts(), std::vector<std::string>{"_clearDataFromStore()"});
}

TEST_F(SessionHandoffTest, ASessionWithoutATokenGetsNoCallAtAll) {
  storage::PreferenceStore::SetLoggedInData(R"({"playerId":"p-2"})");
  OpenDashboard();
  RunFor(0.31);
  EXPECT_TRUE(scripts().empty());
}

TEST_F(SessionHandoffTest, WithoutTheDeepLinkReceiverTheSessionCountsAsUnreadable) {
  storage::PreferenceStore::SetLoggedInData(kSession);
  deepLinks->Destroy();
  clock.RunFrames(1);
  OpenDashboard();
  RunFor(0.31);
  EXPECT_EQ(scripts(), std::vector<std::string>{"_clearDataFromStore()"});
}

TEST_F(SessionHandoffTest, AnUninitialisedOrDisposedPageGetsNothing) {
  storage::PreferenceStore::SetLoggedInData(kSession);
  OpenDashboard();
  page().SetInitialized(false);
  RunFor(0.31);
  EXPECT_TRUE(scripts().empty());
  page().SetInitialized(true);
  page().FinishLoad();
  page().Dispose();
  RunFor(0.31);
  EXPECT_TRUE(scripts().empty());
}

TEST_F(SessionHandoffTest, TokensAreQuotedAsScriptLiteralsSoNoValueCanEndTheLiteral) {
  // A token that would close the quote and run code of its own if inserted as it is.
  const std::string token = R"(x'); stealTokens('\)"
                            "\n\xE2\x80\xA8";
  nlohmann::json session = {{"authToken", {{"accessToken", token}}}, {"userName", "o'neil"}};
  storage::PreferenceStore::SetLoggedInData(session.dump());
  OpenDashboard();
  RunFor(0.31);
  ASSERT_EQ(scripts().size(), 3u);
  const std::string& call = scripts()[0];
  const std::string prefix = "_setDataInStore( 'authToken', '";
  const std::string suffix = "' )";
  ASSERT_TRUE(call.starts_with(prefix) && call.ends_with(suffix)) << call;
  const std::string literal =
      call.substr(prefix.size(), call.size() - prefix.size() - suffix.size());
  // Inside the literal no quote or line break stands unescaped.
  for (size_t i = 0; i < literal.size(); ++i) {
    if (literal[i] == '\\') {
      ++i;
      continue;
    }
    EXPECT_NE(literal[i], '\'') << literal;
    EXPECT_NE(literal[i], '\n') << literal;
  }
  EXPECT_EQ(literal.find("\xE2\x80\xA8"), std::string::npos);
  // The JSON as a script object stays compact JSON.
  const std::string json = backend::LoginResponse::FromJson(session.dump()).ToJson();
  EXPECT_EQ(scripts()[1], "_setDataInStore( 'userDetails', " + json + " )");
}

TEST_F(SessionHandoffTest, NoSessionIsHandedToAPageOfAnotherOrigin) {
  storage::PreferenceStore::SetLoggedInData(kSession);
  gameManager->isDebug = true;
  OpenDashboard();
  RunFor(0.31);
  page().ClearScripts();
  for (const std::string& url :
       {std::string("https://evil.example/steal.html"), std::string("http://127.0.0.1:1/x"),
        "http://127.0.0.1:" + std::to_string(server->Port) + "@evil.example/",
        std::string("about:blank")}) {
    page().StartLoad(url);
    page().FinishLoad();
    RunFor(0.31);
    EXPECT_TRUE(scripts().empty()) << url;
  }
  EXPECT_TRUE(log.Contains("No session for a page of another origin: https://evil.example"));
  // Back on the bundle's own page, the session is handed over again.
  Reload();
  EXPECT_EQ(scripts(), ThreeCalls(""));
}

TEST_F(SessionHandoffTest, DebugLinesShowTheSessionWithItsSecretsMasked) {
  gameManager->isDebug = true;
  OpenDashboard();
  Post("UpdateObject", kSession);
  bool sawSave = false, sawData = false;
  for (const auto& line : log.Lines()) {
    // Goes through the whole log, not only the two kinds of line checked below, so a secret
    // printed anywhere fails the test.
    for (const char* secret : {"tok-123", "jwt-xyz", "s3cret"}) {
      EXPECT_EQ(line.find(secret), std::string::npos) << line;
    }
    if (line.starts_with("Save Data:- ")) {
      sawSave = true;
      EXPECT_NE(line.find("\"userName\":\"asha\""), std::string::npos) << line;
      // The key stays in the line and only its value is replaced, while harmless values such as
      // the user name remain readable.
      EXPECT_NE(line.find("\"secretKey\":\"***\""), std::string::npos) << line;
    }
    if (line.starts_with("Data:- ")) {
      sawData = true;
      EXPECT_NE(line.find("asha"), std::string::npos) << line;
    }
  }
  EXPECT_TRUE(sawSave);
  EXPECT_TRUE(sawData);
}

TEST_F(SessionHandoffTest, TwoWalletRefreshesWhoseLoadsEndBeforeTheTimerAskOnce) {
  OpenDashboard();
  RunFor(0.31);
  page().ClearScripts();
  PageHost* first = manager;
  webview::FakePageView& firstPage = page();
  first->Handoff().RefreshWallet();
  first->Handoff().RefreshWallet();
  clock.RunFrames(3);  // both additive loads have completed
  EXPECT_TRUE(first->Handoff().IsWalletRefreshPending());
  EXPECT_NE(PageHost::Instance.get(), first);  // the second dashboard's manager
  EXPECT_NE(&page(), &firstPage);
  RunFor(2.1);
  const auto& sent = firstPage.Scripts();
  EXPECT_EQ(std::count(sent.begin(), sent.end(), "_getWalletDetails()"), 1);
  EXPECT_FALSE(first->Handoff().IsWalletRefreshPending());
}

}  // namespace
}  // namespace velmora::shell
