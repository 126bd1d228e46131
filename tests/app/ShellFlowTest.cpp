/*
 * Drives the shell through its start-up questions and exits, with a local test server as backend
 * and a script in place of the browser. The fixture gives each test a new data directory and
 * server; a test sets the routes first, then starts the shell, waits for a prompt in its output
 * and types an answer. The prompts are the points of synchronisation: once one is seen, the
 * requests made and the files on disk can be checked. Tests that stop the shell by signal expect
 * 128 plus the signal number, so 143 for SIGTERM and 130 for SIGINT.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include "support/ShellProcess.h"
#include "support/TempDir.h"
#include "support/TestHttpServer.h"

namespace velmora::app {
namespace {

using velmora::testing::Reply;
using velmora::testing::ShellProcess;
using velmora::testing::TempDir;
using velmora::testing::TestHttpServer;
namespace fs = std::filesystem;

// The arguments are pasted into the JSON unescaped, so a quote or backslash in one would break the
// reply. Mind the order: VersionsBody("2.5", "0") puts 2.5 in apkVersionCode and 0 in versionCode.
std::string VersionsBody(const std::string& apk, const std::string& bundle,
                         const std::string& zipUrl = "", const std::string& apkUrl = "") {
  return R"({"errorCode":0,"success":true,"message":"ok","responsePacket":{"versionCode":")" +
         bundle + R"(","apkVersionCode":")" + apk + R"(","newApkUrl":")" + apkUrl +
         R"(","newZipUrl":")" + zipUrl + R"(","host":"h"}})";
}

// A stand-in browser for the flows that end before the dashboard.
fs::path FakeBrowser(const fs::path& dir) {
  auto path = dir / "fake-chromium";
  std::ofstream(path) << "#!/bin/sh\nexit 0\n";
  // A newly written file has no execute permission, and the shell could not start the script
  // without it.
  fs::permissions(path, fs::perms::owner_all);
  return path;
}

// How many lines of `text` hold `part`.
size_t LinesWith(const std::string& text, const std::string& part) {
  // A line counts once however often it holds `part`. Case matters, which is why a caller searches
  // for "rowser ended" to catch both "Browser" and "browser".
  std::istringstream lines(text);
  size_t count = 0;
  for (std::string line; std::getline(lines, line);) count += line.find(part) != std::string::npos;
  return count;
}

// The shell on a fresh data directory against a DevLocal backend of its own.
struct ShellFlowTest : ::testing::Test {
  TempDir dir;
  std::unique_ptr<TestHttpServer> backend = TestHttpServer::OnOwnLoopbackAddress(4008);
  // Initialised from backend, so it must stay declared after it: members are set up in order of
  // declaration.
  std::string address = backend->Address();

  // The application version is fixed at 1.0, so a backend that answers 1.0 lets the run continue
  // and one that answers 2.5 brings up the update panel.
  std::vector<std::string> Args(std::vector<std::string> more = {}) {
    std::vector<std::string> args{
        "--data-dir", (dir.Path() / "data").string(),   "--host",        address,
        "--browser",  FakeBrowser(dir.Path()).string(), "--app-version", "1.0"};
    args.insert(args.end(), more.begin(), more.end());
    return args;
  }
  size_t VersionRequests() const {
    size_t count = 0;
    for (const auto& request : backend->Requests()) count += request.target == "/api/v1/versions";
    return count;
  }
};

TEST_F(ShellFlowTest, AFailedVersionCheckIsAnAlertAnsweredOnStandardInputAndRetried) {
  std::atomic<int> calls{0};
  // The first request gets the 500 that raises the alert; later ones get a good reply. The counter
  // is atomic so that the handler may run on another thread than the test.
  backend->Route("/api/v1/versions", [&](const velmora::testing::RecordedRequest&) {
    return ++calls == 1 ? Reply().Status(500).Body("broken")
                        : Reply().Status(200).Body(VersionsBody("1.0", "0"));
  });
  ShellProcess shell(Args(), dir.Path());
  ASSERT_TRUE(shell.WaitForOutput("[OK: type ok]")) << shell.Out() << shell.Err();
  EXPECT_NE(shell.Out().find("== Whoops! ==\nNo Internet Connection found. Check your connection "
                             "or try again.\n[OK: type ok]  [Close: type close]\n"),
            std::string::npos)
      << shell.Out();
  // Exactly one request so far shows that the shell waits for the answer and does not retry by
  // itself.
  EXPECT_EQ(VersionRequests(), 1u);
  ASSERT_TRUE(shell.Type("ok\n"));
  ASSERT_TRUE(ShellProcess::WaitFor([&] { return VersionRequests() == 2; }));

  shell.Signal(SIGTERM);
  EXPECT_EQ(shell.WaitForExit(), 143) << shell.Err();
}

TEST_F(ShellFlowTest, CloseOnTheFailedCheckQuitsTheShell) {
  backend->Route("/api/v1/versions", Reply().Status(404));
  ShellProcess shell(Args(), dir.Path());
  ASSERT_TRUE(shell.WaitForOutput("[Close: type close]")) << shell.Out() << shell.Err();
  // The prompt asks for "close", but its first letter is enough.
  ASSERT_TRUE(shell.Type("c\n"));
  EXPECT_EQ(shell.WaitForExit(), 0) << shell.Err();
  EXPECT_FALSE(fs::exists(dir.Path() / "data" / "control.sock"));
}

TEST_F(ShellFlowTest, TheUpdatePanelIsAnsweredWithUpdateThenInstall) {
  const std::string package(200000, 'P');
  backend->Route("/app.apk", Reply().Body(package));
  backend->Route("/api/v1/versions",
                 Reply().Body(VersionsBody("2.5", "0", "", backend->Url("/app.apk"))));
  ShellProcess shell(Args(), dir.Path());
  ASSERT_TRUE(shell.WaitForOutput("[update: type update]")) << shell.Out() << shell.Err();
  EXPECT_NE(shell.Out().find("== Update ==\nKeep your app updated to enjoy the best "
                             "experience.\n1.0 to 2.5 version.\n"),
            std::string::npos)
      << shell.Out();
  ASSERT_TRUE(shell.Type("update\n"));
  // The download is shown as lines of progress (no terminal here), then the installer.
  ASSERT_TRUE(shell.WaitForOutput("Install: the new application package is ready at file://"))
      << shell.Out() << shell.Err();
  EXPECT_NE(shell.Out().find("Application package: 100%\n"), std::string::npos) << shell.Out();
  EXPECT_EQ(velmora::testing::ReadFileText(dir.Path() / "data" / "ApkDownload.apk"), package);
  ASSERT_TRUE(shell.WaitForOutput("[install: type install]")) << shell.Out();
  // The text has already been printed once, when the download finished, so the count before typing
  // is the baseline for the check that follows.
  const size_t installs = [&] {
    size_t n = 0;
    for (size_t at = 0; (at = shell.Out().find("Install: the new", at)) != std::string::npos;
         ++at) {
      ++n;
    }
    return n;
  }();
  ASSERT_TRUE(shell.Type("install\n"));
  // Waits for exactly one more occurrence than the baseline, which shows that "install" repeats
  // the step without another download line being needed.
  ASSERT_TRUE(ShellProcess::WaitFor([&] {
    size_t n = 0;
    std::string out = shell.Out();
    for (size_t at = 0; (at = out.find("Install: the new", at)) != std::string::npos; ++at) ++n;
    return n == installs + 1;
  }));
  shell.Signal(SIGINT);
  EXPECT_EQ(shell.WaitForExit(), 130) << shell.Err();
}

TEST_F(ShellFlowTest, ABrowserThatEndsEndsTheShellWithOneLineInsteadOfAHang) {
  // With matching versions there is nothing to ask, so the shell goes straight to the browser
  // script, which exits at once with status 0. Even that clean exit must end the shell with status
  // 1.
  backend->Route("/api/v1/versions", Reply().Body(VersionsBody("1.0", "0")));
  ShellProcess shell(Args(), dir.Path());
  EXPECT_EQ(shell.WaitForExit(), 1) << shell.Err();
  EXPECT_NE(shell.Err().find("velmora-shell: the browser ended ("), std::string::npos)
      << shell.Err();
  // One line for the failure: the log does not say it a second time.
  EXPECT_EQ(LinesWith(shell.Err(), "rowser ended"), 1u) << shell.Err();
  EXPECT_FALSE(fs::exists(dir.Path() / "data" / "control.sock"));
}

TEST_F(ShellFlowTest, ProductionAsksTheVersionsEndpointOverHttpsOnTheHostGiven) {
  // A plain listener on the HTTPS port of the Production host: what arrives
  // first must be a TLS handshake record.
  if (geteuid() != 0) GTEST_SKIP() << "port 443 needs root";
  const std::string host = velmora::testing::FreshLoopbackAddress();
  // Close-on-exec keeps the shell, started below as a child, from inheriting the listening socket.
  int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int on = 1;
  // Lets the bind succeed although connections from an earlier run may still linger on the port.
  setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(443);
  inet_pton(AF_INET, host.c_str(), &address.sin_addr);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  // The socket must be listening before the shell starts, or its first connection would be
  // refused.
  ASSERT_EQ(listen(listener, 4), 0);

  // Args() is not used here, because it would name the fixture's backend as the host.
  ShellProcess shell({"--data-dir", (dir.Path() / "data").string(), "--environment", "Production",
                      "--host", host, "--debug", "--browser", FakeBrowser(dir.Path()).string()},
                     dir.Path());
  // Polling first limits the wait to 20 seconds; a bare accept would block for good if the shell
  // never connected. The read below is guarded in the same way.
  pollfd p{listener, POLLIN, 0};
  ASSERT_EQ(poll(&p, 1, 20000), 1);
  int connection = accept(listener, nullptr, nullptr);
  ASSERT_GE(connection, 0);
  unsigned char first = 0;
  pollfd c{connection, POLLIN, 0};
  ASSERT_EQ(poll(&c, 1, 20000), 1);
  ASSERT_EQ(recv(connection, &first, 1, 0), 1);
  // 0x16 is the TLS record type for a handshake; a plain GET would begin with 'G', 0x47.
  EXPECT_EQ(first, 0x16);  // a TLS handshake, not an HTTP request
  close(connection);
  close(listener);
  EXPECT_TRUE(shell.WaitForOutput("Url: https://" + host + "/api/v1/versions")) << shell.Err();
  // The fixture's own server must stay untouched, which shows that the request went to the given
  // host alone.
  EXPECT_EQ(backend->RequestCount(), 0u);
  shell.Signal(SIGTERM);
  EXPECT_EQ(shell.WaitForExit(), 143);
}

// What an older version and interrupted installs left, under a umask that
// takes nothing away: by the first question the shell asks, the data
// directory and everything in it are the user's alone, and only the
// recorded game versions are left.
TEST_F(ShellFlowTest, AtStartTheDataDirectoryIsMadePrivateAndGameLeftoversAreRemoved) {
  // The failed check holds the shell at its alert, a fixed point at which the directory can be
  // examined.
  backend->Route("/api/v1/versions", Reply().Status(500).Body("broken"));
  const fs::path data = dir.Path() / "data";
  // Under ludo, version 2 is the one recorded below, version 1 is not recorded, and .3.staging
  // stands for an interrupted install. The build folder is no game and must survive.
  for (const char* file : {"build/index.html", "ludo/1/index.html", "ludo/2/index.html",
                           "ludo/.3.staging/index.html"}) {
    fs::create_directories((data / file).parent_path());
    std::ofstream(data / file) << "x";
  }
  std::ofstream(data / "GameAndVersion.json")
      << R"({"gameList":[{"gameType":"ludo","version":2,"zipUrl":""}]})";
  // Permissions are set explicitly because the test's own umask may have removed bits when the
  // files were created.
  for (const auto& entry : fs::recursive_directory_iterator(data)) {
    fs::permissions(entry.path(), entry.is_directory() ? fs::perms::all : fs::perms(0666));
  }
  // The iterator does not visit the root itself, so it is opened separately; the mode 0777 in the
  // expected message comes from here.
  fs::permissions(data, fs::perms::all);
  // The child inherits the umask when it starts. With 0, a file the shell makes is private only if
  // the shell asks for that itself. The old value is restored at once, as the umask applies to the
  // whole test process.
  const mode_t saved = umask(0);
  ShellProcess shell(Args(), dir.Path());
  umask(saved);
  ASSERT_TRUE(shell.WaitForOutput("[OK: type ok]")) << shell.Out() << shell.Err();
  EXPECT_NE(shell.Err().find("was open to other users (mode 0777); it is now 0700"),
            std::string::npos)
      << shell.Err();
  EXPECT_EQ(fs::status(data).permissions(), fs::perms::owner_all);
  std::vector<std::string> open;
  for (const auto& entry : fs::recursive_directory_iterator(data)) {
    // Any single group or other bit is enough to report an entry. symlink_status looks at a link
    // itself, not at its target.
    const auto others = fs::perms::group_all | fs::perms::others_all;
    if ((entry.symlink_status().permissions() & others) != fs::perms::none) {
      open.push_back(entry.path().string());
    }
  }
  // Comparing with an empty list, instead of checking a flag, makes a failure print the paths that
  // are still open.
  EXPECT_EQ(open, std::vector<std::string>{}) << "the shell.lock, control.sock and the rest";
  EXPECT_TRUE(fs::exists(data / "ludo" / "2" / "index.html"));
  EXPECT_FALSE(fs::exists(data / "ludo" / "1"));
  EXPECT_FALSE(fs::exists(data / "ludo" / ".3.staging"));
  EXPECT_TRUE(fs::exists(data / "build" / "index.html"));
  shell.Signal(SIGTERM);
  EXPECT_EQ(shell.WaitForExit(), 143) << shell.Err();
}

}  // namespace
}  // namespace velmora::app
