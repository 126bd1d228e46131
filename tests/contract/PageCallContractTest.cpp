// Every script call the shell makes into the page, with its exact text:
// function names, argument order, quoting and the texts a player may see.
// The rows must not change when C++ names do.

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "support/FrameLoop.h"
#include "support/ShellFixture.h"
#include "support/TestHttpServer.h"
#include "support/ZipFixture.h"

namespace velmora::contract {
namespace {

// --- glue: the only part that names C++ classes and members ---

namespace webview = velmora::webview;
using velmora::testing::PieceGate;
using velmora::testing::Reply;
using velmora::testing::RunFramesUntil;
using velmora::testing::TestHttpServer;

enum class Trigger {
  Post,              // the page posts `input`
  PageLoad,          // the bundle's page loads again and finishes
  LinkThenPageLoad,  // the deep link `input` arrives, then the page loads again
  FocusLost,         // the app loses focus
  FocusGained,       // the app loses focus, then gains it again
  WalletRefresh,     // the wallet refresh, until its timer has fired
};

constexpr size_t kPieces = 10;

std::string ArchiveText(const std::vector<velmora::testing::ZipEntry>& entries) {
  const auto bytes = velmora::testing::BuildZip(entries);
  return {bytes.begin(), bytes.end()};
}

// A game archive whose size divides into ten equal pieces, each exactly
// ten percent of the download (stored entries grow by one byte per byte).
std::string TenPieceGameArchive() {
  for (size_t pad = 0;; ++pad) {
    std::string archive = ArchiveText({{"index.html", "<title>ludo three</title>", false, true},
                                       {"pad.txt", std::string(pad, '.'), false, true}});
    if (archive.size() % kPieces == 0) return archive;
  }
}

// One shell per row: the files an earlier run left, the dashboard open with
// its first handoff done, and a backend on loopback with the archives the
// rows name: /ludo.zip comes in ten gated pieces, each let out once the
// shell has reported the one before.
class Shell final : public testing::ShellFixture {
 public:
  Shell(const char* sessionFile, const char* gamesFile) {
    if (sessionFile != nullptr) std::ofstream(data.Path() / "LOGGED_IN_DATA.json") << sessionFile;
    if (gamesFile != nullptr) std::ofstream(data.Path() / "GameAndVersion.json") << gamesFile;
    const std::string archive = TenPieceGameArchive();
    backend_.Route("/ludo.zip",
                   testing::Reply().Body(archive).Gated(archive.size() / kPieces, gate_));
    backend_.Route("/empty.zip",
                   testing::Reply().Body("").Frame(testing::Reply::Framing::CloseDelimited));
    backend_.Route("/missing.zip", testing::Reply().Status(404).Body("no"));
    backend_.Route("/notzip.zip", testing::Reply().Body("this is not an archive"));
    backend_.Route("/nested.zip", testing::Reply().Body(
                                      ArchiveText({{"game/index.html", "<title>nested</title>"}})));
    OpenDashboard();
    RunFor(0.5);
    page().ClearScripts();
  }
  void TestBody() override {}

  // The scripts the page received for `trigger`, in order.
  std::vector<std::string> Scripts(Trigger trigger, const std::string& input) {
    webview::FakePageView& first = page();
    switch (trigger) {
      case Trigger::Post:
        PostText(input);
        AnswerGameRequest();
        break;
      case Trigger::PageLoad:
        Reload();
        break;
      case Trigger::LinkThenPageLoad:
        device.DeliverDeepLink(input);
        Reload();
        break;
      case Trigger::FocusLost:
        runtime.SetFocus(false);
        break;
      case Trigger::FocusGained:
        runtime.SetFocus(false);
        page().ClearScripts();
        runtime.SetFocus(true);
        break;
      case Trigger::WalletRefresh:
        manager->Handoff().RefreshWallet();
        RunFor(2.1);
        break;
    }
    return first.Scripts();  // the wallet refresh loads a second dashboard beside it
  }

  // `text` with "{origin}" as the local server's origin and "{backend}" as the backend's.
  std::string Expand(std::string text) const {
    for (const auto& [mark, value] :
         {std::pair<std::string, std::string>{"{origin}", Origin()}, {"{backend}", Backend()}}) {
      for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark)) {
        text.replace(at, mark.size(), value);
      }
    }
    return text;
  }

 private:
  std::string Backend() const { return backend_.Url(""); }
  void Reload() {
    page().StartLoad(manager->uri);
    page().FinishLoad();
    RunFor(0.31);
  }
  size_t ProgressReports() {
    size_t count = 0;
    for (const auto& script : page().Scripts()) count += script.starts_with("_downloadProgress(");
    return count;
  }
  // Runs until a game request is answered, letting the gated archive out piece
  // by piece; the piece that completes the download is never reported.
  void AnswerGameRequest() {
    size_t released = 0;
    ASSERT_TRUE(RunFramesUntil(clock, [&] {
      if (!manager->GameFlow().IsBusy()) return true;
      if (released < kPieces && ProgressReports() == released) {
        gate_->Release();
        ++released;
      }
      return false;
    }));
  }

  testing::TestHttpServer backend_;
  std::shared_ptr<testing::PieceGate> gate_ = std::make_shared<testing::PieceGate>();
};

// --- the table ---

struct Row {
  const char* name;
  const char* sessionFile;  // LOGGED_IN_DATA.json as an earlier run left it; nullptr: none
  const char* gamesFile;    // GameAndVersion.json likewise
  Trigger trigger;
  std::string input;
  std::vector<std::string> scripts;  // exactly these, in this order
};

constexpr const char* kLudo25 = R"({"gameList":[{"gameType":"ludo","version":2.5,"zipUrl":""}]})";
constexpr const char* kSession =
    R"({"playerId":"p-1","userName":"asha","sound":true,"authToken":{"accessToken":"tok-1"}})";

const Row kRows[] = {
    {"availability of a game that is not installed",
     nullptr,
     kLudo25,
     Trigger::Post,
     R"({"type":"CheckAvailability","message":"{\"gameType\":\"ludo\",\"version\":3,\"zipUrl\":\"\"}"})",
     {"_downloadFlag('true','')"}},
    {"availability of an installed game",
     nullptr,
     kLudo25,
     Trigger::Post,
     R"({"type":"CheckAvailability","message":"{\"gameType\":\"ludo\",\"version\":2.5,\"zipUrl\":\"\"}"})",
     {"_downloadFlag('false','{origin}/ludo/2.5/index.html')"}},
    {"play URL of an installed game",
     nullptr,
     kLudo25,
     Trigger::Post,
     R"({"type":"ReturnPlayUrl","message":"{\"gameType\":\"ludo\",\"version\":2.5,\"zipUrl\":\"\"}"})",
     {"_playUrl('{origin}/ludo/2.5/index.html','')"}},
    {"play URL of a game that is not installed",
     nullptr,
     kLudo25,
     Trigger::Post,
     R"({"type":"ReturnPlayUrl","message":"{\"gameType\":\"ludo\",\"version\":3,\"zipUrl\":\"\"}"})",
     {"_playUrl('','Game is not Available?')"}},
    {"download of an installed game",
     nullptr,
     kLudo25,
     Trigger::Post,
     R"({"type":"DownloadGame","message":"{\"gameType\":\"ludo\",\"version\":2.5,\"zipUrl\":\"\"}"})",
     {"_downloadCompleted('{origin}/ludo/2.5/index.html')"}},
    {"download with its steps",
     nullptr,
     kLudo25,
     Trigger::Post,
     R"({"type":"DownloadGame","message":"{\"gameType\":\"ludo\",\"version\":3,\"zipUrl\":\"{backend}/ludo.zip\"}"})",
     {"_downloadProgress(10)", "_downloadProgress(20)", "_downloadProgress(30)",
      "_downloadProgress(40)", "_downloadProgress(50)", "_downloadProgress(60)",
      "_downloadProgress(70)", "_downloadProgress(80)", "_downloadProgress(90)",
      "_downloadCompleted('{origin}/ludo/3/index.html')"}},
    {"download with an empty body",
     nullptr,
     nullptr,
     Trigger::Post,
     R"({"type":"DownloadGame","message":"{\"gameType\":\"ludo\",\"version\":3,\"zipUrl\":\"{backend}/empty.zip\"}"})",
     {"_downloadError('Network error')"}},
    {"download refused by the backend",
     nullptr,
     nullptr,
     Trigger::Post,
     R"({"type":"DownloadGame","message":"{\"gameType\":\"ludo\",\"version\":3,\"zipUrl\":\"{backend}/missing.zip\"}"})",
     {"_downloadError('The requested URL returned error: 404')"}},
    {"download that is not an archive",
     nullptr,
     nullptr,
     Trigger::Post,
     R"({"type":"DownloadGame","message":"{\"gameType\":\"ludo\",\"version\":3,\"zipUrl\":\"{backend}/notzip.zip\"}"})",
     {"_downloadError('The game package could not be unpacked.')"}},
    {"download without its start page",
     nullptr,
     nullptr,
     Trigger::Post,
     R"({"type":"DownloadGame","message":"{\"gameType\":\"ludo\",\"version\":3,\"zipUrl\":\"{backend}/nested.zip\"}"})",
     {"_downloadError('The game package has no index.html at its top.')"}},
    {"game request that is not JSON",
     nullptr,
     nullptr,
     Trigger::Post,
     R"({"type":"CheckAvailability","message":"{not json"})",
     {"_downloadError('The game request could not be read.')"}},
    {"game type that is no folder name",
     nullptr,
     nullptr,
     Trigger::Post,
     R"({"type":"ReturnPlayUrl","message":"{\"gameType\":\"..\",\"version\":1,\"zipUrl\":\"\"}"})",
     {"_downloadError('The game type is not a valid folder name.')"}},
    {"game type naming a shell file, quote escaped",
     nullptr,
     nullptr,
     Trigger::Post,
     R"({"type":"DownloadGame","message":"{\"gameType\":\"build\",\"version\":1,\"zipUrl\":\"\"}"})",
     {R"(_downloadError('The game type names one of the shell\'s own files.'))"}},
    {"game version that is not a number",
     nullptr,
     nullptr,
     Trigger::Post,
     R"({"type":"CheckAvailability","message":"{\"gameType\":\"ludo\",\"version\":\"2.0\",\"zipUrl\":\"\"}"})",
     {"_downloadError('The game version is not a number.')"}},
    {"handoff of a stored session",
     kSession,
     nullptr,
     Trigger::PageLoad,
     "",
     {R"(_setDataInStore( 'authToken', '{"accessToken":"tok-1"}' ))",
      R"(_setDataInStore( 'userDetails', {"lastModifiedAtTimeStamp":0,"sound":true,)"
      R"("music":false,"vibration":false,"mobileVerified":false,"playerId":"p-1",)"
      R"("countryCode":"","mobileNumber":"","userName":"asha","nickName":"","profileImgUrl":"",)"
      R"("secretKey":"","kycVerificationStatus":"","referralCode":"","addCashTxnId":"",)"
      R"("tokenColor":"","jwtAccessToken":"","authToken":{"accessToken":"tok-1"}} ))",
      R"(navigateToDashboard( {"lastModifiedAtTimeStamp":0,"sound":true,"music":false,)"
      R"("vibration":false,"mobileVerified":false,"playerId":"p-1","countryCode":"",)"
      R"("mobileNumber":"","userName":"asha","nickName":"","profileImgUrl":"","secretKey":"",)"
      R"("kycVerificationStatus":"","referralCode":"","addCashTxnId":"","tokenColor":"",)"
      R"("jwtAccessToken":"","authToken":{"accessToken":"tok-1"}} ))"}},
    {"handoff with a payment link's value",
     kSession,
     nullptr,
     Trigger::LinkThenPageLoad,
     "velmora://pay?AddCash=TXN-9",
     {R"(_setDataInStore( 'authToken', '{"accessToken":"tok-1"}' ))",
      R"(_setDataInStore( 'userDetails', {"lastModifiedAtTimeStamp":0,"sound":true,)"
      R"("music":false,"vibration":false,"mobileVerified":false,"playerId":"p-1",)"
      R"("countryCode":"","mobileNumber":"","userName":"asha","nickName":"","profileImgUrl":"",)"
      R"("secretKey":"","kycVerificationStatus":"","referralCode":"","addCashTxnId":"TXN-9",)"
      R"("tokenColor":"","jwtAccessToken":"","authToken":{"accessToken":"tok-1"}} ))",
      R"(navigateToDashboard( {"lastModifiedAtTimeStamp":0,"sound":true,"music":false,)"
      R"("vibration":false,"mobileVerified":false,"playerId":"p-1","countryCode":"",)"
      R"("mobileNumber":"","userName":"asha","nickName":"","profileImgUrl":"","secretKey":"",)"
      R"("kycVerificationStatus":"","referralCode":"","addCashTxnId":"TXN-9","tokenColor":"",)"
      R"("jwtAccessToken":"","authToken":{"accessToken":"tok-1"}} ))"}},
    {"handoff of a token with a quote and a backslash",
     R"({"authToken":{"accessToken":"a'b\\c"}})",
     nullptr,
     Trigger::PageLoad,
     "",
     {R"(_setDataInStore( 'authToken', '{"accessToken":"a\'b\\\\c"}' ))",
      R"(_setDataInStore( 'userDetails', {"lastModifiedAtTimeStamp":0,"sound":false,)"
      R"("music":false,"vibration":false,"mobileVerified":false,"playerId":"","countryCode":"",)"
      R"("mobileNumber":"","userName":"","nickName":"","profileImgUrl":"","secretKey":"",)"
      R"("kycVerificationStatus":"","referralCode":"","addCashTxnId":"","tokenColor":"",)"
      R"("jwtAccessToken":"","authToken":{"accessToken":"a'b\\c"}} ))",
      R"(navigateToDashboard( {"lastModifiedAtTimeStamp":0,"sound":false,"music":false,)"
      R"("vibration":false,"mobileVerified":false,"playerId":"","countryCode":"",)"
      R"("mobileNumber":"","userName":"","nickName":"","profileImgUrl":"","secretKey":"",)"
      R"("kycVerificationStatus":"","referralCode":"","addCashTxnId":"","tokenColor":"",)"
      R"("jwtAccessToken":"","authToken":{"accessToken":"a'b\\c"}} ))"}},
    {"handoff without a session",
     nullptr,
     nullptr,
     Trigger::PageLoad,
     "",
     {"_clearDataFromStore()"}},
    {"handoff of a session without a token",
     R"({"playerId":"p-2"})",
     nullptr,
     Trigger::PageLoad,
     "",
     {}},
    {"logout",
     kSession,
     nullptr,
     Trigger::Post,
     R"({"type":"Logout"})",
     {"_clearDataFromStore()", "refreshPageAfterLogout()"}},
    {"wallet refresh", kSession, nullptr, Trigger::WalletRefresh, "", {"_getWalletDetails()"}},
    {"focus lost", nullptr, nullptr, Trigger::FocusLost, "", {"pauseAllAudio()"}},
    {"focus gained", nullptr, nullptr, Trigger::FocusGained, "", {"playBGAudio()"}},
};

// --- the check ---

TEST(PageCallContractTest, EachTriggerRunsExactlyItsScripts) {
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.name);
    Shell shell(row.sessionFile, row.gamesFile);
    std::vector<std::string> expected;
    for (const auto& script : row.scripts) expected.push_back(shell.Expand(script));
    EXPECT_EQ(shell.Scripts(row.trigger, shell.Expand(row.input)), expected);
  }
}

}  // namespace
}  // namespace velmora::contract
