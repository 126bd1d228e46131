/*
 * Runs a demo backend on a loopback port and checks what it answers, partly over real HTTP and
 * partly by calling its routing directly. The fixture listens, serves a fixed catalog and records
 * the step reports that reach its handler; the tests then compare answers, published packs and
 * recorded steps with that catalog or with files on disk. The remaining tests need no fixture:
 * they cover refused listen addresses, a zip and unzip round trip, and version numbers that
 * persist between runs.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <vector>

#include "archive/ZipExtractor.h"
#include "demo/DemoArchive.h"
#include "demo/DemoBackend.h"
#include "demo/DemoVersions.h"
#include "net/BlockingHttp.h"
#include "support/FileText.h"
#include "support/TempDir.h"
#include "text/Sha256.h"
#include "update/BundlePacker.h"

namespace velmora::demo {
namespace {

using velmora::testing::TempDir;
namespace fs = std::filesystem;

void WriteFile(const fs::path& path, const std::string& content) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

// The versions differ between entries, so an answer that mixes them up is noticed: the bundle is
// 3, ludo 2, snakes 1 and the package "2". Each archive body is a plain marker text, which is
// enough because the backend hands these bytes out without unpacking them.
DemoCatalog SampleCatalog() {
  DemoCatalog catalog;
  catalog.bundle = {"build", "web bundle", 3, "BUNDLE-ZIP"};
  catalog.games = {{"ludo", "Ludo", 2, "LUDO-ZIP"}, {"snakes", "Snakes", 1, "SNAKES-ZIP"}};
  catalog.apkVersionCode = "2";
  catalog.apk = "PACKAGE";
  return catalog;
}

class DemoBackendTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Port 0: any free one, so the tests never meet a demo that is running.
    ASSERT_TRUE(backend.Listen("127.0.0.1", 0));
    // Name and secret are pushed together for each report, so the same index in both vectors
    // belongs to one report. An absent secret is kept as an empty string, which keeps the two
    // aligned.
    backend.Serve(SampleCatalog(), [this](const StepReport& step) {
      steps.push_back(step.name);
      secrets.push_back(step.secret);
    });
  }
  DemoBackend backend;
  std::vector<std::string> steps;    // written on the backend's thread; read after a request
  std::vector<std::string> secrets;  // of each step, in the same order
};

TEST_F(DemoBackendTest, VersionsEndpointHasTheShapeTheVersionCheckReads) {
  const auto response = velmora::net::BlockingHttp::Get(backend.BaseUrl() + "/api/v1/versions");
  ASSERT_EQ(response.status, 200);
  const auto json = nlohmann::json::parse(response.body);
  EXPECT_EQ(json["errorCode"], 0);
  EXPECT_EQ(json["success"], true);
  const auto& packet = json["responsePacket"];
  // The catalog holds the bundle's version as the number 3, but this answer carries it as text.
  // The games list further down keeps its versions as numbers, so the two shapes must not be
  // unified without changing their readers.
  EXPECT_EQ(packet["versionCode"], "3");
  EXPECT_EQ(packet["apkVersionCode"], "2");
  EXPECT_EQ(packet["newZipUrl"], backend.BaseUrl() + "/archives/build.zip");
  EXPECT_EQ(packet["newApkUrl"], backend.BaseUrl() + "/apk/velmora-shell.apk");
  // What the URLs name is served.
  EXPECT_EQ(velmora::net::BlockingHttp::Get(packet["newZipUrl"]).body, "BUNDLE-ZIP");
  EXPECT_EQ(velmora::net::BlockingHttp::Get(packet["newApkUrl"]).body, "PACKAGE");
}

TEST_F(DemoBackendTest, RoutesAnswerWithTheirContent) {
  // Each row goes straight to Route, without a client or socket between, so a target with dots or
  // without a leading slash arrives exactly as written. The rows show that a query does not
  // disturb the archive lookup, that dots are not resolved to reach another route, and that a
  // malformed target gets 400 rather than 404.
  struct Case {
    std::string target;
    unsigned status;
    std::string contentType;
    std::string body;
    bool crossOrigin;
  } cases[] = {
      {"/archives/ludo.zip", 200, "application/zip", "LUDO-ZIP", false},
      {"/archives/snakes.zip?x=1", 200, "application/zip", "SNAKES-ZIP", false},
      {"/archives/chess.zip", 404, "text/plain; charset=utf-8", "not found\n", false},
      {"/archives/../apk/velmora-shell.apk", 404, "text/plain; charset=utf-8", "not found\n",
       false},
      {"/demo/step?name=x", 204, "text/plain; charset=utf-8", "", true},
      {"not-a-path", 400, "text/plain; charset=utf-8", "bad request target\n", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    const auto answer = backend.Route(c.target);
    EXPECT_EQ(answer.status, c.status);
    EXPECT_EQ(answer.contentType, c.contentType);
    EXPECT_EQ(answer.body, c.body);
    // Of these rows only the step report may be read across origins; the archives may not. The
    // games list, checked below, may be as well.
    EXPECT_EQ(answer.crossOrigin, c.crossOrigin);
  }
  const auto games = nlohmann::json::parse(backend.Route("/api/v1/games").body);
  ASSERT_EQ(games["gameList"].size(), 2u);
  EXPECT_EQ(games["gameList"][0]["gameType"], "ludo");
  EXPECT_EQ(games["gameList"][0]["version"], 2);
  EXPECT_EQ(games["gameList"][0]["zipUrl"], backend.BaseUrl() + "/archives/ludo.zip");
  EXPECT_TRUE(backend.Route("/api/v1/games").crossOrigin);
  // Game archives come in pieces, so a download's progress shows; whole.
  EXPECT_TRUE(backend.Route("/archives/ludo.zip").paced);
  // Only the flag differs for the bundle's archive. The request after this goes over HTTP because
  // pacing affects how the body is sent, and the pieces must still add up to the full text.
  EXPECT_FALSE(backend.Route("/archives/build.zip").paced);
  EXPECT_EQ(velmora::net::BlockingHttp::Get(backend.BaseUrl() + "/archives/ludo.zip").body,
            "LUDO-ZIP");
}

TEST_F(DemoBackendTest, StepReportsArriveDecoded) {
  velmora::net::BlockingHttp::Get(backend.BaseUrl() + "/demo/step?name=download%20at%2050%25");
  // A report without a name is dropped: three requests are sent, but only two steps are expected.
  // In the first, %20 becomes a space and %25 a percent sign, giving "download at 50%".
  velmora::net::BlockingHttp::Get(backend.BaseUrl() + "/demo/step?other=1");
  velmora::net::BlockingHttp::Get(backend.BaseUrl() + "/demo/step?name=done");
  // The vector is read without a lock. This relies on Get blocking until the answer is there and
  // on the handler having run before that answer is sent.
  EXPECT_EQ(steps, (std::vector<std::string>{"download at 50%", "done"}));
}

TEST_F(DemoBackendTest, PostedStepReportsCarryTheirSecretAndAGetNone) {
  // In the second row the body's name wins over the one in the query. The body that is not JSON
  // still reaches the handler, as a report with empty name and secret, whereas the rows with 405
  // and 400 never get that far.
  const struct Case {
    std::string target, body;
    unsigned status;
  } cases[] = {
      {"/demo/step", R"({"name":"done","secret":"s1"})", 204},
      {"/demo/step?name=ignored", R"({"name":"lobby shown","secret":"s2","shows":"x"})", 204},
      {"/demo/step", "not json", 204},  // a report without a secret, refused by its handler
      {"/api/v1/versions", R"({"name":"done","secret":"s3"})", 405},
      {"not-a-path", "{}", 400},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    const auto answer = backend.RoutePost(c.target, c.body);
    EXPECT_EQ(answer.status, c.status);
    EXPECT_EQ(answer.crossOrigin, c.status == 204);
  }
  velmora::net::BlockingHttp::Get(backend.BaseUrl() + "/demo/step?name=done&secret=s4");
  // Five posts and one GET leave four entries: three posts answered with 204, then the GET. The
  // third is empty because its body could not be parsed.
  EXPECT_EQ(steps, (std::vector<std::string>{"done", "lobby shown", "", "done"}));
  // A secret in the URL is not read: URLs end up in logs and histories.
  EXPECT_EQ(secrets, (std::vector<std::string>{"s1", "s2", "", ""}));
}

// A pack written by the packer, published to the backend.
PackedBundle PackOf(const fs::path& pages, const fs::path& folder, int version,
                    const DemoBackend& backend) {
  PackedBundle pack;
  pack.version = version;
  // The path must be set before packing, since the packer is given the full URL. The backend must
  // be listening by then too, or its base URL would lack the real port.
  pack.path = PackedBundle::PathOf(version);
  pack.folder = folder;
  EXPECT_TRUE(update::BundlePacker::Pack(pages, std::to_string(version),
                                         backend.BaseUrl() + pack.path, folder, pack.published));
  // These are the names the backend may serve from the folder. A page added to a test's pack has
  // to be listed here as well to be reachable.
  pack.names = {"build.zip", "manifest.json", "versions.json", "build/index.html"};
  return pack;
}

TEST_F(DemoBackendTest, APublishedPackIsAdvertisedWithItsFieldsAndServedFromItsFolder) {
  TempDir dir;
  WriteFile(dir.Path() / "pages/index.html", "<p>four</p>");
  backend.PublishBundle(PackOf(dir.Path() / "pages", dir.Path() / "pack-4", 4, backend));
  // Asks the backend anew at each call, so it can be used before and after a publish. The result
  // is a copy, which outlives the parsed document it was taken from.
  const auto versions = [&] {
    return nlohmann::ordered_json::parse(backend.Route("/api/v1/versions").body)["responsePacket"];
  };
  const auto packet = versions();
  const auto fields = nlohmann::ordered_json::parse(
      velmora::testing::ReadFileText(dir.Path() / "pack-4/versions.json"));
  // Goes through the pack's own fields only, so the answer may hold more, such as the package
  // version that still comes from the catalog.
  for (const auto& [key, value] : fields.items()) EXPECT_EQ(packet[key], value) << key;
  EXPECT_EQ(packet["apkVersionCode"], "2");
  // What the answer names is served, byte for byte, and the hashes hold.
  const auto zip = velmora::net::BlockingHttp::Get(packet["newZipUrl"]);
  EXPECT_EQ(zip.status, 200);
  EXPECT_EQ(zip.body, velmora::testing::ReadFileText(dir.Path() / "pack-4/build.zip"));
  EXPECT_EQ(text::Sha256::Of(zip.body), packet["newZipSha256"]);
  const auto manifest = velmora::net::BlockingHttp::Get(packet["newManifestUrl"]);
  EXPECT_EQ(text::Sha256::Of(manifest.body), packet["newManifestSha256"]);
  // Publishing also withdraws the catalog's bundle: /archives/build.zip, served before any pack,
  // is among the targets that must give 404 below. The path with dots would lead to a real file if
  // it were resolved, and is refused all the same.
  EXPECT_EQ(backend.Route("/packs/4/build/index.html").body, "<p>four</p>");
  // Only the pack's own files, of a version published.
  for (const char* target : {"/packs/4/build", "/packs/4/../4/build.zip", "/packs/4/other.txt",
                             "/packs/5/build.zip", "/packs/4", "/archives/build.zip"}) {
    EXPECT_EQ(backend.Route(target).status, 404u) << target;
  }
  // A later pack is advertised; the earlier one stays served.
  WriteFile(dir.Path() / "pages/index.html", "<p>five</p>");
  backend.PublishBundle(PackOf(dir.Path() / "pages", dir.Path() / "pack-5", 5, backend));
  EXPECT_EQ(versions()["versionCode"], "5");
  // The pages folder says "five" by now, so "four" can only come from the copy kept in the first
  // pack's folder.
  EXPECT_EQ(backend.Route("/packs/4/build/index.html").body, "<p>four</p>");
  EXPECT_EQ(backend.Route("/packs/5/build/index.html").body, "<p>five</p>");
}

TEST(DemoBackendListen, RefusesAddressesOutsideLoopbackAndTakenPorts) {
  DemoBackend first;
  ASSERT_TRUE(first.Listen("127.0.0.1", 0));
  // The last colon is the one before the port; the first belongs to the scheme.
  const auto port = static_cast<unsigned short>(
      std::stoi(first.BaseUrl().substr(first.BaseUrl().rfind(':') + 1)));
  DemoBackend second;
  EXPECT_FALSE(second.Listen("127.0.0.1", port));
  // Port 0 rules out a port clash, so the address itself must be the reason for the refusal.
  EXPECT_FALSE(second.Listen("0.0.0.0", 0));
  EXPECT_FALSE(second.Listen("not-an-address", 0));
}

TEST(DemoArchive, ZipsAFolderThatUnpacksToTheSameFiles) {
  TempDir dir;
  WriteFile(dir.Path() / "in/index.html", "<p>hi</p>");
  WriteFile(dir.Path() / "in/js/a b.mjs", "export {}");
  fs::create_symlink("/etc/passwd", dir.Path() / "in/link");
  // The prefix is put before each name, so index.html is stored as build/index.html and unpacks
  // into a build folder.
  const auto files = DemoArchive::Collect(dir.Path() / "in", "build/");
  EXPECT_EQ(files.size(), 2u);  // the link is left out
  const std::string zip = DemoArchive::Zip(files);
  // The span only points into the string, so zip has to stay alive and unchanged during the
  // extraction.
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(zip.data());
  ASSERT_TRUE(archive::ZipExtractor::Extract(std::span(bytes, zip.size()),
                                             (dir.Path() / "out").string(), false, 1));
  EXPECT_EQ(velmora::testing::ReadFileText(dir.Path() / "out/build/index.html"), "<p>hi</p>");
  EXPECT_EQ(velmora::testing::ReadFileText(dir.Path() / "out/build/js/a b.mjs"), "export {}");
  EXPECT_THROW(DemoArchive::Collect(dir.Path() / "missing", ""), std::runtime_error);
}

TEST(DemoVersions, ANewNumberOnlyWhenTheContentChanged) {
  TempDir dir;
  const fs::path file = dir.Path() / "state/versions.json";
  DemoArchive::Files files{{"build/index.html", "one"}};
  const std::string first = DemoArchive::Fingerprint(files);
  {
    DemoVersions versions(file);
    // A key seen for the first time starts at 1, and each key counts by itself: the bundle's later
    // move to 2 leaves the game at 1.
    EXPECT_EQ(versions.VersionOf("bundle", first), 1);
    EXPECT_EQ(versions.VersionOf("game:ludo", "x"), 1);
    versions.Save();
  }
  files["build/index.html"] = "two";
  const std::string second = DemoArchive::Fingerprint(files);
  EXPECT_NE(first, second);
  // A renamed file with the same bytes is a change too.
  EXPECT_NE(DemoArchive::Fingerprint({{"build/other.html", "two"}}), second);
  {
    DemoVersions versions(file);  // as at the next start
    EXPECT_EQ(versions.VersionOf("bundle", first), 1);
    EXPECT_EQ(versions.VersionOf("bundle", second), 2);
    // Asking again with the same fingerprint must not count up; only a differing one does.
    EXPECT_EQ(versions.VersionOf("bundle", second), 2);
    EXPECT_EQ(versions.VersionOf("game:ludo", "x"), 1);
    versions.Save();
  }
  WriteFile(file, "{broken");
  // The saved file had recorded 2 for this very fingerprint, so 1 shows that nothing of the
  // unreadable file was used.
  EXPECT_EQ(DemoVersions(file).VersionOf("bundle", second), 1);  // starts over, with a warning
}

}  // namespace
}  // namespace velmora::demo
