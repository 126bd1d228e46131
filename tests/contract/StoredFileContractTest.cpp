// The files and folders the shell keeps, by name and place, and the content
// where it is fixed; then the files it reads back, as an earlier run (or an
// earlier version) left them. Every row drives the real class that does it.
// The names and contents must not change when C++ names do.

#include <gtest/gtest.h>

#include <vector>

#include "contract/StoredFileActions.h"

namespace velmora::contract {
namespace {

// --- the tables ---

struct Written {
  // Appears in the failure message, so it should tell the rows of one action apart.
  const char* name;
  Action action;
  // Its meaning depends on the action: a JSON message, image data or a bundle version. It stays
  // empty where the action takes none.
  const char* input;
  const char* path;     // relative to the data directory, or under "{downloads}"
  // Placeholders are expanded before the comparison, also inside a "<like>" pattern, where an
  // inserted value would count as part of the expression.
  const char* content;  // exact text, or a kind above
};

// Rows with the same action each run it afresh and look at a different result, so their order does
// not matter. Some pairs pin down a conversion: game version 3 is listed as 3.0 but its folder is
// "ludo/3", while 2.5 gives "ludo/2.5". The manifest row depends on the archive text in Perform:
// "staged page" has 11 characters, hence size 11, and changing that text changes both the size and
// the checksum.
const Written kWritten[] = {
    {"data directory", Action::DataDirectoryPrepared, "", "velmora-shell", kDirectory},
    {"session as the page posted it", Action::PagePostsSession,
     R"({"userName":"asha","authToken":{"accessToken":"t"},"extra":1})", "LOGGED_IN_DATA.json",
     R"({"userName":"asha","authToken":{"accessToken":"t"},"extra":1})"},
    {"session gone at logout", Action::PageLogsOut, R"({"userName":"asha"})", "LOGGED_IN_DATA.json",
     kAbsent},
    {"installed games", Action::GameDownloaded,
     R"({"gameType":"ludo","version":3,"zipUrl":"{backend}/ludo.zip"})", "GameAndVersion.json",
     R"({"gameList":[{"gameType":"ludo","version":3.0,"zipUrl":"{backend}/ludo.zip"}]})"},
    {"game folder by type and version", Action::GameDownloaded,
     R"({"gameType":"ludo","version":3,"zipUrl":"{backend}/ludo.zip"})", "ludo/3/index.html",
     "<title>ludo</title>"},
    {"fractional game version folder", Action::GameDownloaded,
     R"({"gameType":"ludo","version":2.5,"zipUrl":"{backend}/ludo.zip"})", "ludo/2.5/index.html",
     "<title>ludo</title>"},
    {"game archive", Action::GameDownloaded,
     R"({"gameType":"ludo","version":3,"zipUrl":"{backend}/ludo.zip"})", "build.zip", kAnyFile},
    {"QR code image", Action::ImageSaved, "c2Vjb25k", "{downloads}/QRCodeImg.png", "second"},
    {"web bundle folder", Action::BundleProvisioned, "", "build/index.html", "bundle page"},
    {"web bundle version", Action::BundleProvisioned, "", "HTML_VERSION.json", "1.5"},
    {"web bundle archive", Action::BundleProvisioned, "", "build.zip", kAnyFile},
    {"application package", Action::PackageDownloaded, "", "ApkDownload.apk", "package"},
    {"bundle staging", Action::BundleStaged, "2.0", ".bundle-update/staged/build/index.html",
     "staged page"},
    {"bundle commit", Action::BundleCommitted, "2.0", ".bundle-update/commit", "2.0"},
    {"bundle staging gone once installed", Action::BundleInstalled, "2.0", ".bundle-update",
     kAbsent},
    {"bundle installed", Action::BundleInstalled, "2.0", "build/index.html", "staged page"},
    {"installed bundle's manifest", Action::BundleInstalled, "2.0",
     ".update-state/installed-manifest.json",
     "{\n \"version\": \"2.0\",\n \"files\": [\n  {\n   \"path\": \"build/index.html\",\n"
     "   \"size\": 11,\n"
     "   \"sha256\": \"dcb7000d7cda002f789c87d8b7ac4e463a77f8c9f7d17d3b4cc5adf0dbafa098\"\n"
     "  }\n ]\n}\n"},
    {"previous bundle kept", Action::BundleReplaced, "2.0",
     ".update-state/previous-bundle/content/build/index.html", "old page"},
    {"previous bundle's record", Action::BundleReplaced, "2.0",
     ".update-state/previous-bundle/bundle.json",
     R"({"version":"1.0","names":["build"],"replacedBy":"2.0","url":"http://127.0.0.1:8123/bundles/build.zip","trial":true})"},
    {"state of updates, owner-only", Action::BundleReplaced, "2.0", ".update-state", kDirectory},
    {"rejected bundle", Action::BundleRolledBack, "2.0", ".update-state/rejected-bundle.json",
     R"({"version":"2.0","url":"http://127.0.0.1:8123/bundles/build.zip"})"},
    {"previous bundle restored", Action::BundleRolledBack, "2.0", "build/index.html", "old page"},
    {"previous version recorded", Action::BundleRolledBack, "2.0", "HTML_VERSION.json", "1.0"},
    {"previous bundle given up", Action::BundleRolledBack, "2.0", ".update-state/previous-bundle",
     kAbsent},
    {"one shell per data directory", Action::DataDirectoryLocked, "", "shell.lock", "{pid}\n"},
    {"deep-link socket", Action::LinksListened, "", "control.sock", kSocket},
    {"server port", Action::DesktopDashboardStarted, "", "server.port", "{port}\n"},
    {"browser profile", Action::DesktopDashboardStarted, "", "browser-profile", kDirectory},
    {"demo pages' settings", Action::DemoStarted, "", "demo-config.js",
     "<like>// Written by the demo backend at start\\.\\n"
     "window\\.VELMORA_DEMO = \\{\\n"
     "  \"backend\": \"http://127\\.0\\.0\\.[0-9]+:4008\",\\n"
     "  \"autoplay\": false,\\n"
     "  \"games\": \\[\\n"
     "    \\{\\n"
     "      \"gameType\": \"ludo\",\\n"
     "      \"title\": \"Ludo\",\\n"
     "      \"version\": 1,\\n"
     "      \"zipUrl\": \"http://127\\.0\\.0\\.[0-9]+:4008/archives/ludo\\.zip\"\\n"
     "    \\},\\n"
     "[\\s\\S]*"
     "  \\]\\n"
     "\\};\\n"},
    {"demo backend's versions", Action::DemoStarted, "", "demo-backend/versions.json",
     "<like>\\{\\n"
     "  \"bundle\": \\{\\n"
     "    \"fingerprint\": \"[0-9a-f]{16}\",\\n"
     "    \"version\": 1\\n"
     "  \\},\\n"
     "  \"game:ludo\": \\{\\n"
     "    \"fingerprint\": \"[0-9a-f]{16}\",\\n"
     "    \"version\": 1\\n"
     "  \\}[\\s\\S]*\\n"
     "\\}\\n"},
    {"diagnostic log a user can send", Action::DemoStarted, "", "logs/shell.log",
     "<like>([0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z \\[(info|warning|error)\\] "
     "[^\\n]*\\n)*"},
};

// The reverse of Written: the files are given, and what the shell makes of them is compared as one
// text instead of a path on disk.
struct ReadBack {
  const char* name;
  // Must be there before the shell's classes start, as Perform ensures. Whether placeholders in
  // the contents are expanded depends on the environment: the dashboard and the desktop port
  // action do so, while the update scene writes them literally.
  std::vector<File> placed;  // as an earlier run left them
  Action action;
  // For PreferenceRead this is the file whose removal is checked; for GameChecked it is the
  // message the page posts.
  const char* input;
  // Must match the text Perform builds for the action word for word, such as "bundle kept" or
  // "removed".
  const char* observed;
};

// Several rows come in pairs that differ only in the stored state, so an answer that ignores the
// file fails one of them. With a commit of 2.0 on disk, recovery finishes the update and gives
// "new page, version 2.0"; without the commit, the staged page is dropped and version 1.0 stays.
// The session cut short lacks its closing brace and lies under a temporary name, so it must be
// cleared away.
const ReadBack kRead[] = {
    {"stored session",
     {{"LOGGED_IN_DATA.json", R"({"authToken":{"accessToken":"t"}})"}},
     Action::DashboardOpened,
     "",
     R"(_setDataInStore( 'authToken', '{"accessToken":"t"}' ))"},
    {"installed games",
     {{"GameAndVersion.json", R"({"gameList":[{"gameType":"ludo","version":2.5,"zipUrl":""}]})"}},
     Action::GameChecked,
     R"({"gameType":"ludo","version":2.5,"zipUrl":""})",
     "_downloadFlag('false','{origin}/ludo/2.5/index.html')"},
    {"sound preference on",
     {{"LOGGED_IN_DATA.json", R"({"sound":true})"}},
     Action::SoundPlayed,
     "",
     "sound played"},
    {"sound preference off",
     {{"LOGGED_IN_DATA.json", R"({"sound":false})"}},
     Action::SoundPlayed,
     "",
     "sound silent"},
    {"web bundle version current",
     {{"HTML_VERSION.json", "1.5"}},
     Action::BundleDecided,
     "",
     "bundle kept"},
    {"web bundle version older",
     {{"HTML_VERSION.json", "1.4"}},
     Action::BundleDecided,
     "",
     "bundle downloaded"},
    {"bundle update interrupted after its commit",
     {{"build/index.html", "old page"},
      {".bundle-update/commit", "2.0"},
      {".bundle-update/staged/build/index.html", "new page"}},
     Action::BundleRecovered,
     "",
     "new page, version 2.0"},
    {"bundle update interrupted before its commit",
     {{"build/index.html", "old page"},
      {"HTML_VERSION.json", "1.0"},
      {".bundle-update/staged/build/index.html", "new page"}},
     Action::BundleRecovered,
     "",
     "old page, version 1.0"},
    {"session write cut short",
     {{".LOGGED_IN_DATA.json.tmp-0123456789ab", R"({"secretKey":"s")"}},
     Action::PreferenceRead,
     ".LOGGED_IN_DATA.json.tmp-0123456789ab",
     "removed"},
    {"server port of the last run",
     {{"server.port", "{port}\n"}},
     Action::DesktopPortChosen,
     "",
     "server on {port}"},
};

// --- the checks ---

TEST(StoredFileContractTest, EachFileIsMadeWhereAndAsTheShellAlwaysMadeIt) {
  for (const Written& row : kWritten) {
    // Adds the row's name to any failure below, including those inside Perform and ExpectContent,
    // which otherwise would not say which row they belong to.
    SCOPED_TRACE(row.name);
    // Nothing is placed beforehand, so what is found was made by the action itself. The
    // environment lives until the end of this pass, which keeps servers, locks and the directory
    // there for the check and releases them before the next row.
    const auto environment = Perform(row.action, row.input, {});
    // A null result ends the whole test, since the next line uses the pointer. A failed check in
    // ExpectContent leaves only that function, so the remaining rows still run.
    ASSERT_NE(environment, nullptr);
    // Joining with an absolute path drops the root, so "{downloads}/QRCodeImg.png" leads to the
    // device's download folder, while "build/index.html" stays below the data directory.
    ExpectContent(environment->Root() / environment->Expand(row.path),
                  environment->Expand(row.content));
  }
}

TEST(StoredFileContractTest, EachFileAnEarlierRunLeftIsReadBack) {
  for (const ReadBack& row : kRead) {
    SCOPED_TRACE(row.name);
    // Here the files of the row are in place before the action begins, which is how the state of
    // an earlier run is imitated.
    const auto environment = Perform(row.action, row.input, row.placed);
    ASSERT_NE(environment, nullptr);
    // The expected text is expanded after the action, because marks such as "{origin}" and
    // "{port}" get their values only while it runs.
    EXPECT_EQ(environment->observed, environment->Expand(row.observed));
  }
}

}  // namespace
}  // namespace velmora::contract
