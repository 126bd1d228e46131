// The message types the page may post, with the envelope's keys. Each row
// posts the literal text a page sends and names one effect that only that
// exact type has; the texts below must not change when C++ names do.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/AppSettings.h"
#include "support/FileText.h"
#include "support/ShellFixture.h"

namespace velmora::contract {
namespace {

// --- glue: the only part that names C++ classes and members ---

namespace engine = velmora::engine;
using velmora::testing::ReadFileText;

// One shell per row, on its dashboard with debug lines on (so quiet types
// show too), an installed ludo 2.5 recorded as an earlier run wrote it, and
// the orientation at auto-rotation so either switch shows. A fresh shell per
// row: a quit cannot be taken back.
class Shell final : public testing::ShellFixture {
 public:
  Shell() {
    device.downloadFolder = scratch.Path() / "Download";
    std::ofstream(data.Path() / "GameAndVersion.json")
        << R"({"gameList":[{"gameType":"ludo","version":2.5,"zipUrl":""}]})";
    OpenDashboard();
    RunFor(0.5);
    gameManager->isDebug = true;
    manager->action = [this](bool value) { joins_.push_back(value); };
    runtime.Settings().SetOrientation(engine::ScreenOrientation::AutoRotation);
    page().ClearScripts();
    device.calls.clear();
    log.Sink().Clear();
    clicks_ = click->PlayCount();
    loads_ = page().LoadedUrls().size();
  }
  void TestBody() override {}

  // Posts `text` from the bundle's own origin; every effect, one line each.
  std::vector<std::string> PostAndObserve(const std::string& text) {
    PostText(text);
    std::vector<std::string> effects;
    for (const auto& script : scripts()) effects.push_back("script " + script);
    for (const auto& call : device.calls) {
      std::string line = "device " + call.name;
      for (size_t i = 0; i < call.args.size(); ++i) line += (i == 0 ? " " : "|") + call.args[i];
      effects.push_back(line);
    }
    if (click->PlayCount() != clicks_) effects.push_back("sound click");
    if (runtime.QuitRequested()) effects.push_back("quit");
    const auto orientation = runtime.Settings().Orientation();
    if (orientation != engine::ScreenOrientation::AutoRotation) {
      effects.push_back(std::string("orientation ") + engine::ScreenOrientationName(orientation));
    }
    const auto& loaded = page().LoadedUrls();
    for (size_t i = loads_; i < loaded.size(); ++i) effects.push_back("load " + loaded[i]);
    for (const bool join : joins_) effects.push_back(join ? "join true" : "join false");
    const auto session = data.Path() / "LOGGED_IN_DATA.json";
    if (std::filesystem::exists(session)) effects.push_back("session " + ReadFileText(session));
    const auto image = device.downloadFolder / "QRCodeImg.png";
    if (std::filesystem::exists(image)) effects.push_back("image " + ReadFileText(image));
    for (const auto& line : log.Lines()) {
      // Written for every type, known or not: they prove nothing.
      if (line.starts_with("Path:- ") || line.starts_with("Data:- ")) continue;
      effects.push_back("log " + line);
    }
    return effects;
  }

  // `text` with "{origin}" as the local server's origin.
  std::string Expand(std::string text) const {
    const std::string mark = "{origin}";
    for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark)) {
      text.replace(at, mark.size(), Origin());
    }
    return text;
  }

 private:
  std::vector<bool> joins_;
  int clicks_ = 0;
  size_t loads_ = 0;
};

// --- the tables ---

struct Dispatched {
  const char* name;
  const char* posted;  // the page's text, as posted
  const char* effect;  // one line of Shell::PostAndObserve that only this type makes
};

const Dispatched kDispatched[] = {
    {"Orientation_Horizontal", R"({"type":"Orientation_Horizontal"})",
     "orientation landscape left"},
    {"Orientation_Vertical", R"({"type":"Orientation_Vertical"})", "orientation portrait"},
    {"UpdateObject", R"({"type":"UpdateObject","message":"{\"userName\":\"asha\"}"})",
     R"(session {"userName":"asha"})"},
    {"UpdateShowUrl", R"({"type":"UpdateShowUrl","message":"https://example.invalid/help"})",
     "device OpenURL https://example.invalid/help"},
    {"SocialShare",
     R"({"type":"SocialShare","message":"come and play","title":"Velmora","subject":"Invite"})",
     "device makeShare Velmora|Invite|come and play"},
    {"UpdateShowUri", R"({"type":"UpdateShowUri","message":"upi://pay?pa=shop&am=10"})",
     "device makePayment upi://pay?pa=shop&am=10"},
    {"UpdateDownloadUri", R"({"type":"UpdateDownloadUri","message":"c2Vjb25k"})", "image second"},
    {"JoinTable", R"({"type":"JoinTable","message":"table 7"})", "join true"},
    {"Close", R"({"type":"Close"})", "quit"},
    {"Logout", R"({"type":"Logout"})", "script refreshPageAfterLogout()"},
    {"Refresh", R"({"type":"Refresh"})", "load {origin}/build/index.html"},
    {"DocumentReady", R"({"type":"DocumentReady"})", "log DocumentReady"},
    {"CheckAvailability",
     R"({"type":"CheckAvailability","message":"{\"gameType\":\"ludo\",\"version\":2.5,\"zipUrl\":\"\"}"})",
     "script _downloadFlag('false','{origin}/ludo/2.5/index.html')"},
    {"ReturnPlayUrl",
     R"({"type":"ReturnPlayUrl","message":"{\"gameType\":\"ludo\",\"version\":2.5,\"zipUrl\":\"\"}"})",
     "script _playUrl('{origin}/ludo/2.5/index.html','')"},
    {"DownloadGame",
     R"({"type":"DownloadGame","message":"{\"gameType\":\"ludo\",\"version\":2.5,\"zipUrl\":\"\"}"})",
     "script _downloadCompleted('{origin}/ludo/2.5/index.html')"},
};

struct Ignored {
  const char* name;
  const char* posted;
};

// Types are compared exactly: these do nothing.
const Ignored kIgnored[] = {
    {"lower-case close", R"({"type":"close"})"},
    {"upper-case logout", R"({"type":"LOGOUT"})"},
    {"lower-case orientation", R"({"type":"orientation_horizontal"})"},
    {"lower-case game request",
     R"({"type":"downloadgame","message":"{\"gameType\":\"ludo\",\"version\":2.5,\"zipUrl\":\"\"}"})"},
    {"trailing blank", R"({"type":"Close "})"},
    {"type key in another case", R"({"Type":"Close"})"},
    {"no type key", R"({"message":"Close"})"},
};

// --- the checks ---

TEST(PageMessageContractTest, EachTypeIsDispatchedByItsExactName) {
  for (const Dispatched& row : kDispatched) {
    SCOPED_TRACE(row.name);
    Shell shell;
    const auto effects = shell.PostAndObserve(row.posted);
    EXPECT_NE(std::find(effects.begin(), effects.end(), shell.Expand(row.effect)), effects.end())
        << ::testing::PrintToString(effects);
  }
}

TEST(PageMessageContractTest, ATypeInAnotherSpellingIsIgnored) {
  for (const Ignored& row : kIgnored) {
    SCOPED_TRACE(row.name);
    Shell shell;
    auto effects = shell.PostAndObserve(row.posted);
    // A debug line may tell of an unknown type; nothing else may happen.
    std::erase_if(effects, [](const std::string& effect) { return effect.starts_with("log "); });
    EXPECT_EQ(effects, std::vector<std::string>{});
  }
}

}  // namespace
}  // namespace velmora::contract
