/*
 * Checks which request targets reach a file, using a real server over a temporary folder and real
 * HTTP requests. Each test lays out files and links, calls Start, sends its requests and compares
 * status, body and headers with what it expects, mostly row by row from a table. Start must come
 * before the first request, because the port is read from the server it creates. Content comes
 * with 200, a folder named without its slash with 301, and a foreign host with 403. A refused file
 * gets the same empty 404 as a missing one, so the answer does not tell that it exists.
 */
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <boost/beast/http/field.hpp>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/Runtime.h"
#include "engine/VirtualClock.h"
#include "server/SimpleHTTPServer.h"
#include "server/SimpleHTTPServerFixture.h"
#include "server/TestHttpClient.h"
#include "support/LocalTimeZone.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

namespace velmora::server {
namespace {

namespace fs = std::filesystem;
namespace http = boost::beast::http;
using velmora::testing::TestHttpClient;
using velmora::testing::TestResponse;

TEST_F(SimpleHTTPServerTest, RootTriesTheIndexFilesInOrderAndOnlyForTheRoot) {
  const std::vector<std::string> order{
      "register.html",          "dashboard.html",   "account.html",           "balance.html",
      "holdem-table.html",      "learnToPlay.html", "multi-table.html",       "privacyPolicy.html",
      "rewardTransaction.html", "site-n-go.html",   "termsAndCondition.html", "verify_email.html",
      "walletTransaction.html"};
  // Each page holds its own name, so the body tells which of the thirteen was chosen; the status
  // alone would be 200 in whatever order they were tried.
  for (const std::string& name : order) Write(name, "page " + name);
  // This page and the nested one are decoys. Once the thirteen are gone they are all that a wrong
  // lookup could find, and either would turn a 404 below into a 200.
  Write("index.html", "not an index name");
  Write("sub/register.html", "nested");
  Start();

  // Each file found is served; removing it uncovers the next one in order.
  for (const std::string& name : order) {
    const TestResponse response = Get("/");
    EXPECT_EQ(response.result_int(), 200) << name;
    EXPECT_EQ(response.body(), "page " + name);
    EXPECT_EQ(Header(response, http::field::content_type), "text/html");
    // The file goes while the server runs, so the choice has to be made from the disk at each
    // request; a name remembered from the first round would fail in the second.
    fs::remove(root / name);
  }
  EXPECT_EQ(Get("/").result_int(), 404);
  EXPECT_EQ(Get("/?page=1").result_int(), 404);
  // The 13 names are tried only for "/"; other folders have index.html alone.
  EXPECT_EQ(Get("/sub/").result_int(), 404);
  // The redirect depends on the folder alone: it is sent although the slashed address it leads to
  // has just answered 404.
  EXPECT_EQ(Get("/sub").result_int(), 301);

  // A directory carrying an index name is no file.
  fs::create_directories(root / "register.html");
  // register.html comes before dashboard.html in the order, so a lookup that stopped at the first
  // name to exist, folder or not, would miss this page.
  Write("dashboard.html", "page dashboard.html");
  EXPECT_EQ(Get("/").body(), "page dashboard.html");
}

TEST_F(SimpleHTTPServerTest, ContentTypeFollowsTheExtensionWhateverItsCase) {
  struct Case {
    const char* name;
    const char* contentType;
  };
  // Only the last extension counts: vendor.min.JS is judged by .JS and bundle.tar.gz by .gz, which
  // gets the generic type. In v1.2/notes the dot belongs to the folder, so the file has no
  // extension, like README.
  constexpr Case kCases[] = {
      {"logo.PNG", "image/png"},
      {"photo.JpEg", "image/jpeg"},
      {"page.HTML", "text/html"},
      {"app.js", "application/x-javascript"},
      {"vendor.min.JS", "application/x-javascript"},
      {"style.css", "text/css"},
      {"main.mjs", "text/javascript"},
      {"data.JSON", "application/json"},
      {"icon.svg", "image/svg+xml"},
      {"font.woff2", "font/woff2"},
      {"game.wasm", "application/wasm"},
      {"notes.txt", "text/plain; charset=utf-8"},
      {"README", "application/octet-stream"},
      {"v1.2/notes", "application/octet-stream"},
      {"bundle.tar.gz", "application/octet-stream"},
  };
  for (const Case& c : kCases) Write(c.name, std::string("content of ") + c.name);
  Start();
  for (const Case& c : kCases) {
    const TestResponse response = Get(std::string("/") + c.name);
    EXPECT_EQ(response.result_int(), 200) << c.name;
    EXPECT_EQ(Header(response, http::field::content_type), c.contentType) << c.name;
    EXPECT_EQ(response.body(), std::string("content of ") + c.name);
  }
}

TEST_F(SimpleHTTPServerTest, PathsAreDecodedOnceAndNeverLeaveTheRoot) {
  Write("file.txt", "inside");
  Write("a b.txt", "spaced");
  Write("sub/page.html", "nested");
  Write("LOGGED_IN_DATA.json", R"({"AuthToken":"secret-token"})");
  // base holds both data, which is the root, and secret.txt beside it. One step up from the root
  // is therefore enough to name a file that must not be served.
  std::ofstream(base.Path() / "secret.txt") << "outside";
  // up leads to the parent of the root: /up/secret.txt ends outside and is refused, while
  // /up/data/file.txt comes back in and is served.
  fs::create_directory_symlink(base.Path(), root / "up");
  fs::create_symlink(base.Path() / "secret.txt", root / "link-out");
  fs::create_symlink(root / "file.txt", root / "link-in");
  fs::create_symlink("LOGGED_IN_DATA.json", root / "session-link");
  fs::create_symlink(root / "LOGGED_IN_DATA.json", root / "session-absolute");
  // A hard link has no target to resolve and its name gives nothing away, so only the identity of
  // the file itself can show that this is the session.
  fs::create_hard_link(root / "LOGGED_IN_DATA.json", root / "sub" / "session-copy.json");
  fs::create_directory_symlink("sub", root / "sub-link");
  // Resolved from sub, the first ".." reaches the root and the second its parent, and
  // data/file.txt then leads back inside. The next link takes the same two steps but stays
  // outside.
  fs::create_symlink("../../data/file.txt", root / "sub" / "out-and-back");
  fs::create_symlink("../../secret.txt", root / "sub" / "link-out");
  Start();

  struct Case {
    std::string target;
    unsigned status;
    const char* body;
  };
  // The absolute form of a target, with scheme and host in front of the path. It carries the port
  // because a host without the server's port is refused.
  const std::string origin = "http://127.0.0.1:" + std::to_string(server->Port);
  // What decides is where the path ends after decoding and following links, not the way it takes.
  // /sub/../../data/sub/page.html climbs to the parent of the root and returns through data, so it
  // gets 200; /sub/../../secret.txt climbs as far but ends outside, so it gets 404. Rows with %2e,
  // %2F or %66 must answer as their plain spellings do, which fails if a check looks at the
  // undecoded text.
  const Case kCases[] = {
      {"/file.txt", 200, "inside"},
      {"/file.txt?x=1&next=../secret.txt", 200, "inside"},
      {"/sub/page.html?", 200, "nested"},
      {"/sub/../file.txt", 200, "inside"},
      {"/link-in", 200, "inside"},
      {"/sub-link/page.html", 200, "nested"},
      // Out of the root and back in again, by ".." or by links.
      {"/../data/file.txt", 200, "inside"},
      {"/sub/../../data/sub/page.html", 200, "nested"},
      {"/sub/out-and-back", 200, "inside"},
      {origin + "/file.txt", 200, "inside"},
      {"/a%20b.txt", 200, "spaced"},
      {"/sub%2Fpage.html", 200, "nested"},
      {"/%66ile.txt", 200, "inside"},
      {"/missing.txt", 404, ""},
      {"/sub/", 404, ""},
      {"/sub", 301, ""},
      {"/file.txt/", 404, ""},
      {"file.txt", 404, ""},
      // Above the root, plainly, encoded, or through links.
      {"/../secret.txt", 404, ""},
      {"/sub/../../secret.txt", 404, ""},
      {"/%2e%2e/secret.txt", 404, ""},
      {"/%2E%2E%2Fsecret.txt", 404, ""},
      {"/sub/%2e%2e/%2e%2e/secret.txt", 404, ""},
      {"/%2e%2e%5csecret.txt", 404, ""},
      {"/..%2fsecret.txt", 404, ""},
      {"/link-out", 404, ""},
      {"/sub/link-out", 404, ""},
      {"/sub-link/link-out", 404, ""},
      {"/up/secret.txt", 404, ""},
      {"/up/data/file.txt", 200, "inside"},
      // The player's session is never content.
      {"/LOGGED_IN_DATA.json", 404, ""},
      {"/./LOGGED_IN_DATA.json", 404, ""},
      {"//LOGGED_IN_DATA.json", 404, ""},
      {"/sub/../LOGGED_IN_DATA.json", 404, ""},
      {"/LOGGED_IN_DATA%2Ejson", 404, ""},
      {"/%4cOGGED_IN_DATA.json", 404, ""},
      {"/session-link", 404, ""},
      {"/up/data/LOGGED_IN_DATA.json", 404, ""},
      {"/../data/LOGGED_IN_DATA.json", 404, ""},
      {"/session-absolute", 404, ""},
      // Another name for the same file is still the session.
      {"/sub/session-copy.json", 404, ""},
      {"/../data/sub/session-copy.json", 404, ""},
  };
  for (const Case& c : kCases) {
    const TestResponse response = Get(c.target);
    EXPECT_EQ(response.result_int(), c.status) << c.target;
    EXPECT_EQ(response.body(), c.body) << c.target;
    // The explicit zero length shows that the empty body is the complete answer and not one cut
    // short.
    if (c.status == 404) {
      EXPECT_EQ(Header(response, http::field::content_length), "0") << c.target;
    }
  }
}

TEST_F(SimpleHTTPServerTest, ChangesOnDiskDuringARequestNeverServeWhatIsRefused) {
  // A folder swapped back and forth with a link to one outside the root.
  Write("swap/page.txt", "inside");
  fs::create_directories(base.Path() / "outside");
  std::ofstream(base.Path() / "outside" / "page.txt") << "outside";
  fs::create_directory_symlink(base.Path() / "outside", root / "swap-link");
  // The session rewritten as the store does it, by renaming a new file over it.
  Write("LOGGED_IN_DATA.json", "session 0");
  fs::create_symlink("LOGGED_IN_DATA.json", root / "session-link");
  Start();

  // change runs over and over on a second thread while target is requested; its argument is the
  // round, counted from 1.
  struct Case {
    const char* target;
    std::function<void(int)> change;
  };
  // RENAME_EXCHANGE swaps the two names in one step, so /swap is at each moment either the real
  // folder or the link to the outside one, and never missing. A server that checked the path in
  // one state and opened it in the other would send "outside".
  const Case kCases[] = {
      {"/swap/page.txt",
       [&](int) {
         ::renameat2(AT_FDCWD, (root / "swap").c_str(), AT_FDCWD, (root / "swap-link").c_str(),
                     RENAME_EXCHANGE);
       }},
      {"/session-link",
       [&](int round) {
         // The new file is complete before the rename puts it in place. Each round thus leaves a
         // different file under the session's name, and an identity noted before the rename no
         // longer fits the file opened after it.
         std::ofstream(root / ".session.tmp") << "session " << round;
         fs::rename(root / ".session.tmp", root / "LOGGED_IN_DATA.json");
       }},
  };
  for (const Case& c : kCases) {
    // Shared by both threads, hence atomic: this one sets it and the changer reads it before each
    // round.
    std::atomic<bool> done{false};
    std::thread changer([&] {
      for (int round = 1; !done; ++round) c.change(round);
    });
    TestHttpClient client(server->Port);
    std::vector<std::string> refused;
    // Many rounds are needed because the moment between a check and an open is short, and a single
    // request would seldom fall into it.
    for (int i = 0; i < 2000; ++i) {
      client.SendGet(c.target);
      const TestResponse response = client.ReadResponse();
      // A 404 in the middle of a change is accepted, as is a 200 with "inside". The session's
      // bodies read "session 0", "session 1" and so on, so for /session-link any 200 that carries
      // one is kept as a failure.
      if (response.result_int() == 200 && response.body() != "inside")
        refused.push_back(response.body());
    }
    // The flag has to be set before the join, or the changer would loop on and the join would
    // never return. The join in turn has to come before the end of this pass, since the thread
    // uses done and c by reference.
    done = true;
    changer.join();
    // Comparing with an empty list, rather than checking a count, prints the bodies that got
    // through when the test fails.
    EXPECT_EQ(refused, std::vector<std::string>{}) << c.target;
  }
}

TEST_F(SimpleHTTPServerTest, FoldersServeTheirIndexAndRedirectToTheSlashedForm) {
  Write("build/nested/index.html", "nested page");
  Write("build/nested/deeper/index.html", "deeper page");
  Write("build/a dir/index.html", "spaced page");
  Write("build/no-index/readme.txt", "no index here");
  Write("register.html", "root page");
  fs::create_directory_symlink("nested", root / "build" / "nested-link");
  Start();

  struct Case {
    std::string target;
    unsigned status;
    std::string location;  // for 301
    std::string body;
  };
  // The location is the path with its leading slashes reduced to one, a slash added at the end and
  // the query put back behind it: /build/nested?v=2&x becomes /build/nested/?v=2&x. Escapes stay
  // as they were sent, so a%20dir keeps its %20. A browser would take //build/ for a host called
  // build, which is why the slashes are reduced.
  const Case kCases[] = {
      {"/build/nested/", 200, "", "nested page"},
      {"/build/nested/deeper/", 200, "", "deeper page"},
      {"/build/nested-link/", 200, "", "nested page"},
      {"/build/a%20dir/", 200, "", "spaced page"},
      {"/build/nested/?v=2", 200, "", "nested page"},
      {"/build/nested", 301, "/build/nested/", ""},
      {"/build/nested?v=2&x", 301, "/build/nested/?v=2&x", ""},
      {"/build/a%20dir", 301, "/build/a%20dir/", ""},
      {"/build", 301, "/build/", ""},
      {"/build/nested-link", 301, "/build/nested-link/", ""},
      // Never a location that reads as another host.
      {"//build", 301, "/build/", ""},
      {"///build/nested", 301, "/build/nested/", ""},
      {"/build/no-index/", 404, "", ""},
      {"/build/no-index", 301, "/build/no-index/", ""},
      {"/build/nested/index.html/", 404, "", ""},
      // The root keeps its own index names.
      {"/", 200, "", "root page"},
  };
  for (const Case& c : kCases) {
    const TestResponse response = Get(c.target);
    EXPECT_EQ(response.result_int(), c.status) << c.target;
    // Header gives an empty string for an absent field, so the rows with 200 and 404 also check
    // that no location is sent.
    EXPECT_EQ(Header(response, http::field::location), c.location) << c.target;
    EXPECT_EQ(response.body(), c.body) << c.target;
  }
  // The target has no extension, so the type has to come from the index.html that was found.
  const TestResponse page = Get("/build/nested/");
  EXPECT_EQ(Header(page, http::field::content_type), "text/html");
}

TEST_F(SimpleHTTPServerTest, HostOtherThanTheServersOwnIs403) {
  Write("file.txt", "inside");
  Start();
  const std::string port = std::to_string(server->Port);
  struct Case {
    std::string hostLine;  // the whole header line, or nothing
    unsigned status;
  };
  const Case kCases[] = {
      {"Host: 127.0.0.1:" + port + "\r\n", 200},
      {"Host: localhost:" + port + "\r\n", 200},
      {"Host: LocalHost:" + port + "\r\n", 200},
      // A page reached through a rebinding domain names that domain.
      {"Host: attacker.example:" + port + "\r\n", 403},
      {"Host: attacker.example\r\n", 403},
      {"Host: 127.0.0.1.nip.io:" + port + "\r\n", 403},
      {"Host: localhost.attacker.example:" + port + "\r\n", 403},
      {"Host: 127.0.0.1:" + std::to_string(server->Port + 1) + "\r\n", 403},
      {"Host: 127.0.0.1\r\n", 403},
      {"Host: 127.0.0.2:" + port + "\r\n", 403},
      {"Host: [::1]:" + port + "\r\n", 403},
      {"Host: \r\n", 403},
      {"", 403},
  };
  for (const Case& c : kCases) {
    TestHttpClient client(server->Port);
    // Written out by hand because Request adds a Host line of its own, and the last row needs a
    // request without one.
    client.Send("GET /file.txt HTTP/1.1\r\n" + c.hostLine + "\r\n");
    const TestResponse response = client.ReadResponse();
    EXPECT_EQ(response.result_int(), c.status) << c.hostLine;
    EXPECT_EQ(response.body(), c.status == 200 ? "inside" : "") << c.hostLine;
  }
  // An absolute target names the host as well.
  for (const auto& [target, status] : std::vector<std::pair<std::string, unsigned>>{
           {"http://127.0.0.1:" + port + "/file.txt", 200},
           {"http://attacker.example:" + port + "/file.txt", 403},
       }) {
    EXPECT_EQ(Get(target).result_int(), status) << target;
  }
}

TEST_F(SimpleHTTPServerTest, TemporaryFilesOfAtomicWritesAreNeverServed) {
  Write(".LOGGED_IN_DATA.json.tmp-4f2a91", R"({"AuthToken":"secret-token"})");
  Write(".GameAndVersion.json.tmp-1", "[]");
  Write("build/.index.html.tmp-Zq", "half written");
  Write("build/index.html", "whole");
  Write("notes.tmp-1", "served: not a temporary name");
  Write(".hidden", "served: no temporary mark");
  // The link has a harmless name, so the refusal must look at the name of the file it leads to.
  fs::create_symlink(".LOGGED_IN_DATA.json.tmp-4f2a91", root / "innocent.json");
  fs::create_directories(root / "sub");
  fs::create_symlink("../.LOGGED_IN_DATA.json.tmp-4f2a91", root / "sub" / "up.json");
  Start();
  struct Case {
    const char* target;
    unsigned status;
  };
  // A temporary name has both a leading dot and the .tmp- mark. notes.tmp-1 has only the mark and
  // .hidden only the dot, and both are served.
  constexpr Case kCases[] = {
      {"/.LOGGED_IN_DATA.json.tmp-4f2a91", 404},
      {"/%2ELOGGED_IN_DATA.json.tmp-4f2a91", 404},
      {"/sub/../.LOGGED_IN_DATA.json.tmp-4f2a91", 404},
      {"/.GameAndVersion.json.tmp-1", 404},
      {"/build/.index.html.tmp-Zq", 404},
      {"/innocent.json", 404},
      {"/sub/up.json", 404},
      {"/build/index.html", 200},
      {"/notes.tmp-1", 200},
      {"/.hidden", 200},
  };
  for (const Case& c : kCases) {
    const TestResponse response = Get(c.target);
    EXPECT_EQ(response.result_int(), c.status) << c.target;
    if (c.status == 404) {
      EXPECT_EQ(response.body(), "") << c.target;
    }
  }
}

TEST_F(SimpleHTTPServerTest, RefusedNamesAreNeverServedUnderAnyName) {
  // A browser profile and a key file in the served directory; the profile's
  // own folder appears only after serving has begun.
  Write("keys/device.key", "private key");
  Write("build/index.html", "lobby");
  fs::create_symlink("../keys/device.key", root / "build" / "key-link");
  fs::create_hard_link(root / "keys" / "device.key", root / "build" / "key-copy");
  HttpServerOptions options;
  // An entry may be a folder, which covers everything beneath it, or a path to a single file.
  options.refusedNames = {"profile", "keys/device.key"};
  Start(options);
  Write("profile/Default/Cookies", "cookies");
  Write("profile/Default/index.html", "profile page");
  Write("profile/Local State", "state");
  fs::create_directory_symlink("../profile/Default", root / "build" / "profile-link");
  fs::create_directory_symlink(root / "profile", root / "absolute-profile");

  struct Case {
    const char* target;
    unsigned status;
  };
  // /profile/Default is a folder with an index, which would normally answer 301; the 404 keeps
  // even its existence from showing.
  constexpr Case kCases[] = {
      {"/profile/Default/Cookies", 404},
      {"/profile/Local%20State", 404},
      {"/%70rofile/Default/Cookies", 404},
      {"/build/../profile/Default/Cookies", 404},
      {"/../data/profile/Default/Cookies", 404},
      {"/build/profile-link/Cookies", 404},
      {"/absolute-profile/Default/Cookies", 404},
      {"/profile/Default/", 404},
      {"/profile/Default", 404},
      {"/profile", 404},
      {"/profile/", 404},
      {"/keys/device.key", 404},
      {"/build/key-link", 404},
      {"/build/key-copy", 404},
      {"/build/index.html", 200},
  };
  for (const Case& c : kCases) {
    const TestResponse response = Get(c.target);
    EXPECT_EQ(response.result_int(), c.status) << c.target;
    if (c.status == 404) {
      EXPECT_EQ(response.body(), "") << c.target;
    }
  }
  // The session stays refused beside them.
  Write("LOGGED_IN_DATA.json", "session");
  // The options list only the profile and the key, so this refusal is the server's own and holds
  // whatever names are passed.
  EXPECT_EQ(Get("/LOGGED_IN_DATA.json").result_int(), 404);
}

}  // namespace
}  // namespace velmora::server
