// The real executable with real headless Chromium against a test backend and
// a small test bundle whose page logs every call it receives (the shell's
// debug log carries the page's console lines).
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <random>
#include <regex>
#include <set>

#include "support/FileText.h"
#include "support/ProcessTable.h"
#include "support/ShellProcess.h"
#include "support/TempDir.h"
#include "support/TestHttpServer.h"
#include "support/ZipFixture.h"

namespace velmora::app {
namespace {

using velmora::testing::Reply;
using velmora::testing::ShellProcess;
using velmora::testing::TempDir;
using velmora::testing::TestHttpServer;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

const char* kSession =
    R"({"playerId":"p-77","userName":"asha","authToken":{"accessToken":"tok-1"}})";

// Logs what it is handed; logs in on its first visit (then reloads), and
// reloads now and then afterwards so that every page load gets a handoff.
std::string IndexPage() {
  return std::string(R"(<!doctype html><html><head><script>
function saw(t) { console.log("PAGESAW " + t); }
function _setDataInStore(k, v) { saw("set " + k + " " + (typeof v === "string" ? v : JSON.stringify(v))); }
function navigateToDashboard(s) { saw("navigate " + JSON.stringify(s)); }
function _clearDataFromStore() { saw("clear"); }
const visits = (+localStorage.getItem("visits") || 0) + 1;
localStorage.setItem("visits", visits);
saw("loaded " + location.origin + " visits " + visits);
if (visits === 1) {
  velmora.postMessage(JSON.stringify({type: "UpdateObject", message: ')") +
         kSession + R"('}));
  setTimeout(() => location.reload(), 1000);
} else if (visits < 60) {
  setTimeout(() => location.reload(), 1500);
}
</script></head><body>lobby</body></html>)";
}

// Process groups of the processes whose command line names `text`, apart
// from the test's own (which the shell itself runs in).
std::set<pid_t> GroupsNaming(const std::string& text) {
  std::set<pid_t> groups;
  for (const auto& process : velmora::testing::ListProcesses()) {
    if (process.commandLine.find(text) == std::string::npos) continue;
    if (process.group > 0 && process.group != getpgrp()) groups.insert(process.group);
  }
  return groups;
}

bool GroupsGone(const std::set<pid_t>& groups) {
  for (pid_t group : groups) {
    if (kill(-group, 0) == 0 || errno != ESRCH) return false;
  }
  return true;
}

class ShellChromiumTest : public ::testing::Test {
 protected:
  ShellChromiumTest() {
    const auto zip = velmora::testing::BuildZip({{"build/index.html", IndexPage()}});
    backend->Route("/bundle.zip", Reply().Body(std::string(zip.begin(), zip.end())));
    backend->Route(
        "/api/v1/versions",
        Reply().Body(
            R"({"errorCode":0,"success":true,"message":"ok","responsePacket":{"versionCode":"1.0","apkVersionCode":"1.0","newApkUrl":"","newZipUrl":")" +
            backend->Url("/bundle.zip") + R"(","host":"h"}})"));
  }

  std::unique_ptr<ShellProcess> Start(const fs::path& output, std::vector<std::string> more = {}) {
    std::vector<std::string> args{"--data-dir",    data.string(), "--host",     address,
                                  "--app-version", "1.0",         "--headless", "--debug"};
    args.insert(args.end(), more.begin(), more.end());
    return std::make_unique<ShellProcess>(args, output);
  }
  // The page's lines, in order.
  static std::vector<std::string> PageLines(const ShellProcess& shell) {
    std::vector<std::string> lines;
    std::string err = shell.Err();
    size_t at = 0;
    while ((at = err.find("PAGESAW ", at)) != std::string::npos) {
      size_t end = err.find('\n', at);
      std::string line = err.substr(at + 8, end - at - 8);
      // The log adds where the line was logged: " (http://.../index.html:3)".
      size_t where = line.rfind(" (http://");
      if (where != std::string::npos) line.resize(where);
      lines.push_back(line);
      at = end;
    }
    return lines;
  }
  static bool Saw(const ShellProcess& shell, const std::string& text) {
    for (const auto& line : PageLines(shell)) {
      if (line.find(text) != std::string::npos) return true;
    }
    return false;
  }
  static bool WaitToSee(const ShellProcess& shell, const std::string& text,
                        std::chrono::milliseconds patience = 60s) {
    return ShellProcess::WaitFor([&] { return Saw(shell, text); }, patience);
  }
  static std::string Origin(const ShellProcess& shell) {
    std::smatch match;
    std::string err = shell.Err();
    static const std::regex loaded("PAGESAW loaded (http://127\\.0\\.0\\.1:[0-9]+)");
    return std::regex_search(err, match, loaded) ? match[1].str() : "";
  }

  TempDir dir;
  fs::path data = dir.Path() / "data";
  std::unique_ptr<TestHttpServer> backend = TestHttpServer::OnOwnLoopbackAddress(4008);
  std::string address = backend->Address();
};

TEST_F(ShellChromiumTest, StartsToTheDashboardHandsTheSessionBackAndKeepsItsOriginAcrossARestart) {
  TempDir firstOutput;
  auto first = Start(firstOutput.Path());
  // The bundle arrives, the dashboard loads its page, which logs in at once
  // and reloads: its session comes back to it.
  ASSERT_TRUE(WaitToSee(*first, "loaded http://127.0.0.1:")) << first->Err();
  // The bundle's download was shown as progress lines (no terminal here).
  EXPECT_NE(first->Out().find("Web bundle: 100%\n"), std::string::npos) << first->Out();
  ASSERT_TRUE(WaitToSee(*first, "navigate {")) << first->Err();
  EXPECT_TRUE(Saw(*first, R"(set authToken {"accessToken":"tok-1"})")) << first->Err();
  EXPECT_TRUE(Saw(*first, R"("playerId":"p-77")"));
  const std::string origin = Origin(*first);
  ASSERT_FALSE(origin.empty());
  const auto groups = GroupsNaming(data.string());
  EXPECT_FALSE(groups.empty());

  first->Signal(SIGTERM);
  EXPECT_EQ(first->WaitForExit(), 143);
  EXPECT_TRUE(ShellProcess::WaitFor([&] { return GroupsGone(groups); }, 5s))
      << "browser processes were left behind";
  EXPECT_TRUE(fs::exists(data / "LOGGED_IN_DATA.json"));
  // The log a user can send has the run's diagnostics, request paths among
  // them, with the session masked; standard output has no request path.
  const std::string log = velmora::testing::ReadFileText(data / "logs" / "shell.log");
  EXPECT_NE(log.find("Z [info] Request: /"), std::string::npos) << log;
  EXPECT_NE(log.find(R"(set authToken {"accessToken":"***"})"), std::string::npos) << log;
  EXPECT_EQ(log.find("tok-1"), std::string::npos) << log;
  const std::string out = first->Out();
  EXPECT_EQ(out.find("\n/"), std::string::npos) << out;
  EXPECT_FALSE(out.starts_with("/")) << out;

  // Same data directory: same origin, the page's own storage kept, and the
  // stored session handed over at the first load.
  TempDir secondOutput;
  auto second = Start(secondOutput.Path());
  ASSERT_TRUE(WaitToSee(*second, "navigate {")) << second->Err();
  EXPECT_EQ(Origin(*second), origin);
  auto lines = PageLines(*second);
  ASSERT_FALSE(lines.empty());
  EXPECT_NE(lines[0], "loaded " + origin + " visits 1") << "the browser's storage was lost";
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "clear"), 0);
  second->Signal(SIGINT);
  EXPECT_EQ(second->WaitForExit(), 130);
}

TEST_F(ShellChromiumTest, ADeepLinkFromOpenLinkReachesTheNextHandoff) {
  TempDir output;
  const fs::path screenshot = output.Path() / "page.png";
  auto shell = Start(output.Path(), {"--screenshot", screenshot.string()});
  ASSERT_TRUE(WaitToSee(*shell, "navigate {")) << shell->Err();
  // A finished load also left a picture of the page.
  ASSERT_TRUE(ShellProcess::WaitFor([&] { return fs::exists(screenshot); }, 20s));
  EXPECT_EQ(velmora::testing::ReadFileText(screenshot).substr(0, 8), "\x89PNG\r\n\x1a\n");
  EXPECT_TRUE(Saw(*shell, R"("addCashTxnId":"")"));

  TempDir linkOutput;
  ShellProcess link(
      {"open-link", "velmora://pay?AddCash=T%2042&ref=x", "--data-dir", data.string()},
      linkOutput.Path());
  ASSERT_EQ(link.WaitForExit(), 0) << link.Err();
  ASSERT_TRUE(WaitToSee(*shell, R"("addCashTxnId":"T 42")")) << shell->Err();
  EXPECT_NE(shell->Err().find("Open AddCashUrl"), std::string::npos);
  shell->Signal(SIGTERM);
  EXPECT_EQ(shell->WaitForExit(), 143);
}

TEST_F(ShellChromiumTest, TheBackKeyQuitsAndLeavesNoProcessBehind) {
  TempDir output;
  auto shell = Start(output.Path());
  ASSERT_TRUE(WaitToSee(*shell, "navigate {")) << shell->Err();
  const auto groups = GroupsNaming(data.string());
  EXPECT_FALSE(groups.empty());
  // The back key quits once the web view shows; pressed until it does.
  std::optional<int> status;
  for (int i = 0; i < 40 && !status; ++i) {
    shell->Type("back\n");
    status = shell->WaitForExit(500ms);
  }
  EXPECT_EQ(status, 0) << shell->Err();
  EXPECT_TRUE(ShellProcess::WaitFor([&] { return GroupsGone(groups); }, 5s))
      << "browser processes were left behind";
  EXPECT_FALSE(fs::exists(data / "control.sock"));
}

}  // namespace
}  // namespace velmora::app
