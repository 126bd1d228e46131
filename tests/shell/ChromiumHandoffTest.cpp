// Drives the real browser (Debian's chromium, headless) through a whole
// session handoff: the bundle's page served by the shell's own loopback
// server, the bridge, the shell's script calls and the page's answers.
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "storage/PreferenceStore.h"
#include "support/FrameLoop.h"
#include "support/ShellFixture.h"
#include "webview/ChromiumWebView.h"

namespace velmora::shell {
namespace {

namespace fs = std::filesystem;
namespace engine = velmora::engine;
namespace webview = velmora::webview;
using testing::ShellFixture;

// The page side of the bundle: every call the shell makes is reported back
// as a message of a type the shell does not know (so it ignores it), with the
// value as the page received it.
const char* kIndexPage = R"(<!doctype html><html><head><script>
function report(call, value) {
  velmora.postMessage(JSON.stringify({type: "PageSaw", message: call,
      title: typeof value, subject: typeof value === "string" ? value : JSON.stringify(value)}));
}
function _setDataInStore(key, value) { report("set " + key, value); }
function navigateToDashboard(session) { report("navigate", session); }
function _clearDataFromStore() { report("clear", ""); }
function refreshPageAfterLogout() { report("refreshAfterLogout", ""); location.reload(); }
</script></head><body>lobby</body></html>)";

class ChromiumHandoffTest : public testing::ShellFixture {
 protected:
  ChromiumHandoffTest() {
    fs::create_directories(data.Path() / "build");
    std::ofstream(data.Path() / "build" / "index.html") << kIndexPage;
    makeWebView = [this](engine::ScreenObject& object) -> webview::WebView& {
      webview::ChromiumWebViewOptions options;
      options.userDataDirectory = scratch.Path() / "browser";
      options.windowMode = webview::WindowMode::Headless;
      // The browser answers in real time while the virtual clock runs far ahead.
      options.commandTimeout = std::chrono::hours(24);
      return object.AddComponent<webview::ChromiumWebView>(std::move(options));
    };
  }

  // What the page reported, in order, once the web view has initialised.
  void Journal() {
    anyView->Page()->MessagePosted.Subscribe([this](const webview::PageMessage& m) {
      const auto seen = nlohmann::json::parse(m.text);
      if (seen.value("type", "") != "PageSaw") return;
      journal.push_back(seen["message"].get<std::string>() + " | " +
                        seen["title"].get<std::string>() + " | " +
                        seen["subject"].get<std::string>());
    });
  }
  bool Until(const std::function<bool()>& done) {
    return velmora::testing::RunFramesUntil(clock, done, std::chrono::seconds(60));
  }

  std::vector<std::string> journal;
};

TEST_F(ChromiumHandoffTest, AStoredSessionReachesTheRealPageExactlyAndLogoutClearsIt) {
  // A token that would break out of its quotes if inserted unescaped.
  const std::string token =
      "tok'\"\\</script>\n\xE2\x80\xA8"
      "end";
  const nlohmann::json session = {
      {"playerId", "p-7"}, {"userName", "o'neil"}, {"authToken", {{"accessToken", token}}}};
  storage::PreferenceStore::SetLoggedInData(session.dump());
  device.DeliverDeepLink("velmora://pay?AddCash=TX%2042");
  StartDashboard();
  ASSERT_TRUE(Until([&] { return anyView->Page() != nullptr; })) << "the browser did not start";
  Journal();
  ASSERT_TRUE(Until([&] { return journal.size() >= 3; }));

  backend::LoginResponse handed = backend::LoginResponse::FromJson(session.dump());
  handed.addCashTxnId = "TX 42";
  const std::string tokenJson = nlohmann::json{{"accessToken", token}}.dump();
  // The page's JSON.stringify of the object the shell inserted.
  const std::string handedJson = nlohmann::json::parse(handed.ToJson()).dump();
  ASSERT_EQ(journal.size(), 3u);
  EXPECT_EQ(journal[0], "set authToken | string | " + tokenJson);
  EXPECT_EQ(nlohmann::json::parse(journal[1].substr(journal[1].rfind(" | ") + 3)),
            nlohmann::json::parse(handedJson));
  EXPECT_TRUE(journal[1].starts_with("set userDetails | object | ")) << journal[1];
  EXPECT_TRUE(journal[2].starts_with("navigate | object | ")) << journal[2];
  EXPECT_EQ(anyView->Page()->Url(), Origin() + "/build/index.html");

  // The page logs out: its store is cleared, it reloads, and the handoff after
  // the reload clears it once more.
  journal.clear();
  anyView->Page()->RunScript(R"(velmora.postMessage(JSON.stringify({type: "Logout"})))");
  ASSERT_TRUE(Until([&] { return journal.size() >= 3; }));
  EXPECT_EQ(journal,
            (std::vector<std::string>{"clear | string | ", "refreshAfterLogout | string | ",
                                      "clear | string | "}));
  EXPECT_FALSE(fs::exists(data.Path() / "LOGGED_IN_DATA.json"));
}

}  // namespace
}  // namespace velmora::shell
