// The JSON records that cross the shell's boundary: what the page posts and
// is handed back, what the backend answers, what the demo publishes. Keys,
// their order and the number forms are pinned as literal texts; they must
// not change when C++ names do.

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "backend/AuthToken.h"
#include "backend/Game.h"
#include "backend/GameList.h"
#include "backend/LoginResponse.h"
#include "backend/MessageEnvelope.h"
#include "backend/RecentWinningData.h"
#include "backend/RecentWinningDataResponse.h"
#include "backend/WalletDetailResponse.h"
#include "demo/DemoBackend.h"
#include "demo/DemoCommand.h"
#include "demo/WalkThroughPages.h"
#include "shell/GameRequest.h"
#include "update/BundlePacker.h"
#include "update/VersionManager.h"

namespace velmora::contract {
namespace {

// --- glue: the only part that names C++ classes and members ---

// Each record by the name it has on the wire: parse the text, write it again.
template <class Record>
std::string RoundTrip(std::string_view text) {
  return Record::FromJson(text).ToJson();
}
const std::map<std::string, std::function<std::string(std::string_view)>, std::less<>> kRecords = {
    {"LoginResponse", RoundTrip<backend::LoginResponse>},
    {"AuthToken", RoundTrip<backend::AuthToken>},
    {"CommonWebViewResponse", RoundTrip<backend::MessageEnvelope>},
    {"Game", RoundTrip<backend::Game>},
    {"Game_Root", RoundTrip<backend::GameList>},
    {"RecentWinningData", RoundTrip<backend::RecentWinningData>},
    {"RecentWinningDataResponse", RoundTrip<backend::RecentWinningDataResponse>},
    {"WalletDetailResponse", RoundTrip<backend::WalletDetailResponse>},
};

// What the version check reads from the versions answer, one key=value per
// member read, "|" between them; "absent" for an absent result.
std::string ReadVersions(std::string_view body) {
  const auto root = update::VersionManager::Root::Parse(body);
  if (!root) return "absent";
  std::string read = "errorCode=" + std::to_string(root->errorCode) +
                     "|success=" + (root->success ? "true" : "false") + "|message=" + root->message;
  if (!root->responsePacket) return read + "|responsePacket=null";
  const auto& packet = *root->responsePacket;
  return read + "|versionCode=" + packet.versionCode + "|apkVersionCode=" + packet.apkVersionCode +
         "|newApkUrl=" + packet.newApkUrl + "|newZipUrl=" + packet.newZipUrl +
         "|host=" + packet.host;
}

// The SHA-256 values read for the downloads: of the versions answer
// ("versions"), or of a "DownloadGame" payload ("game"); "" for absent.
std::string ReadDownloadHashes(std::string_view from, std::string_view body) {
  if (from == "game") return "sha256=" + shell::GameRequest::Decode(body).sha256;
  const auto root = update::VersionManager::Root::Parse(body);
  if (!root || !root->responsePacket) return "absent";
  const auto& packet = *root->responsePacket;
  return "newZipSha256=" + packet.newZipSha256 + "|apkSha256=" + packet.apkSha256 +
         "|newManifestSha256=" + packet.newManifestSha256;
}

// The demo backend with a bundle at version 3, ludo 2 and snakes 1 and a
// package at version 2, on a free loopback port.
class Demo {
 public:
  // With `packed`, the bundle is a pack of version 4 (PackedFields).
  explicit Demo(bool packed = false) {
    demo::DemoCatalog catalog;
    catalog.bundle = {"build", "web bundle", 3, "BUNDLE"};
    catalog.games = {{"ludo", "Ludo", 2, "LUDO"}, {"snakes", "Snakes", 1, "SNAKES"}};
    catalog.apkVersionCode = "2";
    catalog.apk = "PACKAGE";
    if (!backend_.Listen("127.0.0.1", 0)) throw std::runtime_error("no loopback port");
    config_ = demo::DemoCommand::ConfigScript(backend_.BaseUrl(), false, catalog);
    if (packed) backend_.PublishBundle(PackedBundle());
    backend_.Serve(std::move(catalog), nullptr);
  }
  demo::PackedBundle PackedBundle() const {
    demo::PackedBundle pack;
    pack.version = 4;
    pack.path = demo::PackedBundle::PathOf(4);
    pack.published = PackedFields(backend_.BaseUrl() + pack.path);
    return pack;
  }
  // The fields of a pack's versions.json, the hashes as 64 "a" and "b".
  static update::BundlePacker::Published PackedFields(const std::string& base) {
    return {"4", base + "/build.zip", std::string(64, 'a'), base + "/manifest.json",
            std::string(64, 'b')};
  }
  // What the demo publishes under `what`: a request target, the pages'
  // script, or the script that hands the shell's own pages the step reporter
  // (for a run whose secret is "SECRET", pages of http://127.0.0.1:9).
  std::string Published(const std::string& what) const {
    if (what == std::string_view("step reporter")) {
      return demo::WalkThroughPages::HandoverScript("SECRET", "http://127.0.0.1:9",
                                                    backend_.BaseUrl());
    }
    if (what == "versions.json") return PackedBundle().published.ToJson();
    return what == "demo-config.js" ? config_ : backend_.Route(what).body;
  }
  // `text` with "{backend}" as the demo backend's base URL.
  std::string Expand(std::string text) const {
    const std::string mark = "{backend}";
    for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark)) {
      text.replace(at, mark.size(), backend_.BaseUrl());
    }
    return text;
  }

 private:
  demo::DemoBackend backend_;
  std::string config_;
};

// --- the tables ---

struct Written {
  const char* name;
  const char* record;
  const char* input;   // every member set, in another order, with members not declared
  const char* output;  // the record written again: its keys in their order
};

const Written kWritten[] = {
    {"session, every member", "LoginResponse",
     R"({"authToken":{"accessToken":"tok-1","refreshToken":"dropped"},"jwtAccessToken":"jwt",)"
     R"("tokenColor":"red","addCashTxnId":"txn-7","referralCode":"REF",)"
     R"("kycVerificationStatus":"DONE","secretKey":"s3","profileImgUrl":"https://img/p.png",)"
     R"("nickName":"Nick","userName":"user","mobileNumber":"5550100","countryCode":"+91",)"
     R"("playerId":"p-42","mobileVerified":true,"vibration":true,"music":true,"sound":true,)"
     R"("lastModifiedAtTimeStamp":1700000000123,"gender":"F","levelScore":12,"countryTitle":"IN",)"
     R"("nameOnPanCard":"N","fullName":"F N","walletBalance":10.5})",
     R"({"lastModifiedAtTimeStamp":1700000000123,"sound":true,"music":true,"vibration":true,)"
     R"("mobileVerified":true,"playerId":"p-42","countryCode":"+91","mobileNumber":"5550100",)"
     R"("userName":"user","nickName":"Nick","profileImgUrl":"https://img/p.png","secretKey":"s3",)"
     R"("kycVerificationStatus":"DONE","referralCode":"REF","addCashTxnId":"txn-7",)"
     R"("tokenColor":"red","jwtAccessToken":"jwt","authToken":{"accessToken":"tok-1"}})"},
    {"session without a token", "LoginResponse", R"({"playerId":"p","authToken":null})",
     R"({"lastModifiedAtTimeStamp":0,"sound":false,"music":false,"vibration":false,)"
     R"("mobileVerified":false,"playerId":"p","countryCode":"","mobileNumber":"","userName":"",)"
     R"("nickName":"","profileImgUrl":"","secretKey":"","kycVerificationStatus":"",)"
     R"("referralCode":"","addCashTxnId":"","tokenColor":"","jwtAccessToken":""})"},
    {"access token", "AuthToken", R"({"refreshToken":"x","accessToken":"tok-1"})",
     R"({"accessToken":"tok-1"})"},
    {"page message envelope", "CommonWebViewResponse",
     R"({"subject":"Invite","title":"Velmora","message":"come","type":"SocialShare","more":1})",
     R"({"type":"SocialShare","message":"come","title":"Velmora","subject":"Invite"})"},
    {"game, fractional version", "Game",
     R"({"zipUrl":"http://h/ludo.zip","version":2.5,"gameType":"ludo","title":"Ludo"})",
     R"({"gameType":"ludo","version":2.5,"zipUrl":"http://h/ludo.zip"})"},
    {"game, whole version", "Game", R"({"gameType":"ludo","version":2,"zipUrl":""})",
     R"({"gameType":"ludo","version":2.0,"zipUrl":""})"},
    {"game, version with no exact float", "Game", R"({"gameType":"ludo","version":1.1})",
     R"({"gameType":"ludo","version":1.1,"zipUrl":""})"},
    {"installed games", "Game_Root",
     R"({"gameList":[{"version":3,"gameType":"ludo","zipUrl":"http://h/l.zip"},)"
     R"({"gameType":"snakes","version":1.5,"zipUrl":"http://h/s.zip"}],"count":2})",
     R"({"gameList":[{"gameType":"ludo","version":3.0,"zipUrl":"http://h/l.zip"},)"
     R"({"gameType":"snakes","version":1.5,"zipUrl":"http://h/s.zip"}]})"},
    {"no installed games", "Game_Root", "{}", R"({"gameList":[]})"},
    {"wheel result", "RecentWinningData", R"({"timeStamp":1700000000123,"winningNumber":"00"})",
     R"({"winningNumber":"00","timeStamp":1700000000123.0})"},
    {"wheel result without its number", "RecentWinningData", "{}", R"({"timeStamp":0.0})"},
    {"wheel results", "RecentWinningDataResponse",
     R"({"recentWinningData":[{"winningNumber":"7","timeStamp":1.5},{"winningNumber":"36"}]})",
     R"({"recentWinningData":[{"winningNumber":"7","timeStamp":1.5},)"
     R"({"winningNumber":"36","timeStamp":0.0}]})"},
    {"wallet", "WalletDetailResponse", R"({"walletBalance":10.25,"currency":"INR"})",
     R"({"walletBalance":10.25})"},
};

struct Read {
  const char* name;
  const char* answer;  // the versions endpoint's body
  const char* read;    // what the version check takes from it
};

const Read kVersionsRead[] = {
    {"every member",
     R"({"errorCode":0,"success":true,"message":"OK","responsePacket":{"versionCode":"1.5",)"
     R"("apkVersionCode":"2.0","newApkUrl":"http://h/app.apk","newZipUrl":"http://h/build.zip",)"
     R"("host":"http://h"},"extra":true})",
     "errorCode=0|success=true|message=OK|versionCode=1.5|apkVersionCode=2.0|"
     "newApkUrl=http://h/app.apk|newZipUrl=http://h/build.zip|host=http://h"},
    {"versions as numbers",
     R"({"success":true,"responsePacket":{"versionCode":1.5,"apkVersionCode":2}})",
     "errorCode=0|success=true|message=|versionCode=1.5|apkVersionCode=2|newApkUrl=|newZipUrl=|"
     "host="},
    {"missing package version", R"({"errorCode":7,"responsePacket":{}})",
     "errorCode=7|success=false|message=|versionCode=|apkVersionCode=0.0|newApkUrl=|newZipUrl=|"
     "host="},
    {"null packet", R"({"success":true,"responsePacket":null})",
     "errorCode=0|success=true|message=|responsePacket=null"},
    {"empty body", "", "absent"},
};

struct HashesRead {
  const char* name;
  const char* from;  // "versions" or "game"
  const char* body;
  const char* read;
};

#define VELMORA_HASH_A "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef"
#define VELMORA_HASH_B "FEDCBA9876543210FEDCBA9876543210FEDCBA9876543210FEDCBA9876543210"
const HashesRead kHashesRead[] = {
    {"every hash", "versions",
     R"({"responsePacket":{"newZipSha256":")" VELMORA_HASH_A R"(","apkSha256":")" VELMORA_HASH_B
     R"(","newManifestSha256":"m"}})",
     "newZipSha256=" VELMORA_HASH_A "|apkSha256=" VELMORA_HASH_B "|newManifestSha256=m"},
    {"missing, null and empty are absent", "versions",
     R"({"responsePacket":{"apkSha256":null,"newManifestSha256":""}})",
     "newZipSha256=|apkSha256=|newManifestSha256="},
    {"game package hash", "game",
     R"({"gameType":"ludo","version":3,"zipUrl":"","sha256":")" VELMORA_HASH_B R"("})",
     "sha256=" VELMORA_HASH_B},
    {"game package without a hash", "game", R"({"gameType":"ludo","version":3,"sha256":null})",
     "sha256="},
};
#undef VELMORA_HASH_A
#undef VELMORA_HASH_B

struct Published {
  const char* name;
  const char* what;      // a request target of the demo backend, or a script of its pages
  const char* expected;  // "{backend}" stands for the demo backend's base URL
};

const Published kDemo[] = {
    {"versions answer", "/api/v1/versions",
     R"({"errorCode":0,"success":true,"message":"OK","responsePacket":{"versionCode":"3",)"
     R"("apkVersionCode":"2","newApkUrl":"{backend}/apk/velmora-shell.apk",)"
     R"("newZipUrl":"{backend}/archives/build.zip","host":"{backend}"}})"},
    {"game list", "/api/v1/games",
     R"({"gameList":[{"gameType":"ludo","version":2,"zipUrl":"{backend}/archives/ludo.zip"},)"
     R"({"gameType":"snakes","version":1,"zipUrl":"{backend}/archives/snakes.zip"}]})"},
    {"pages' settings script", "demo-config.js",
     "// Written by the demo backend at start.\n"
     "window.VELMORA_DEMO = {\n"
     "  \"backend\": \"{backend}\",\n"
     "  \"autoplay\": false,\n"
     "  \"games\": [\n"
     "    {\n"
     "      \"gameType\": \"ludo\",\n"
     "      \"title\": \"Ludo\",\n"
     "      \"version\": 2,\n"
     "      \"zipUrl\": \"{backend}/archives/ludo.zip\"\n"
     "    },\n"
     "    {\n"
     "      \"gameType\": \"snakes\",\n"
     "      \"title\": \"Snakes\",\n"
     "      \"version\": 1,\n"
     "      \"zipUrl\": \"{backend}/archives/snakes.zip\"\n"
     "    }\n"
     "  ]\n"
     "};\n"},
    {"walk-through step reporter", "step reporter",
     "(() => {\n"
     "  if (window !== window.top || location.origin !== 'http://127.0.0.1:9') return;\n"
     "  const demo = window.VELMORA_DEMO || (window.VELMORA_DEMO = {});\n"
     "  if (demo.report && demo.report.fromShell) return;\n"
     "  const secret = 'SECRET', backend = '{backend}';\n"
     "  const report = (step, shows) => fetch(backend + '/demo/step', {\n"
     "    method: 'POST', mode: 'no-cors',\n"
     "    body: JSON.stringify({name: String(step), secret, shows: shows === undefined ? '' : "
     "String(shows)}),\n"
     "  }).then(() => {}, () => {});\n"
     "  Object.defineProperty(report, 'fromShell', {value: true});\n"
     "  demo.report = report;\n"
     "  window.dispatchEvent(new Event('velmora-demo-ready'));\n"
     "})();"},
};

// A pack's versions.json, and the demo's versions answer for a pack:
// the same fields, the package's and the host's around them.
const Published kPacked[] = {
    {"pack's versions.json", "versions.json",
     "{\n"
     "  \"versionCode\": \"4\",\n"
     "  \"newZipUrl\": \"{backend}/packs/4/build.zip\",\n"
     "  \"newZipSha256\": \"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\",\n"
     "  \"newManifestUrl\": \"{backend}/packs/4/manifest.json\",\n"
     "  \"newManifestSha256\": "
     "\"bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb\"\n"
     "}\n"},
    {"versions answer of a pack", "/api/v1/versions",
     R"({"errorCode":0,"success":true,"message":"OK","responsePacket":{"versionCode":"4",)"
     R"("apkVersionCode":"2","newApkUrl":"{backend}/apk/velmora-shell.apk",)"
     R"("newZipUrl":"{backend}/packs/4/build.zip","newZipSha256":")"
     R"(aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa",)"
     R"("newManifestUrl":"{backend}/packs/4/manifest.json","newManifestSha256":")"
     R"(bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb","host":"{backend}"}})"},
};

// --- the checks ---

TEST(RecordContractTest, EachRecordIsWrittenWithItsKeysInTheirOrder) {
  for (const Written& row : kWritten) {
    SCOPED_TRACE(row.name);
    const auto record = kRecords.find(row.record);
    ASSERT_NE(record, kRecords.end()) << row.record;
    EXPECT_EQ(record->second(row.input), row.output);
  }
}

TEST(RecordContractTest, TheVersionCheckReadsTheVersionsAnswersKeys) {
  for (const Read& row : kVersionsRead) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(ReadVersions(row.answer), row.read);
  }
}

TEST(RecordContractTest, TheDownloadsReadTheirHashesFromTheirKeys) {
  for (const HashesRead& row : kHashesRead) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(ReadDownloadHashes(row.from, row.body), row.read);
  }
}

TEST(RecordContractTest, TheDemoPublishesItsAnswersAndScriptInTheirShape) {
  const Demo demo;
  for (const Published& row : kDemo) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(demo.Published(row.what), demo.Expand(row.expected));
  }
}

TEST(RecordContractTest, PackWritesTheVersionsFieldsAndTheDemoAdvertisesThemInTheirShape) {
  const Demo demo(true);
  for (const Published& row : kPacked) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(demo.Published(row.what), demo.Expand(row.expected));
  }
}

}  // namespace
}  // namespace velmora::contract
