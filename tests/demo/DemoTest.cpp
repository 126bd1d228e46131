// The demo end to end: the real executable, its demo backend, real headless
// Chromium, the sample lobby or a bundle made here.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "desktop/DataDirectory.h"
#include "support/FileText.h"
#include "support/ShellProcess.h"
#include "support/TempDir.h"
#include "support/TestHttpServer.h"

namespace velmora::demo {
namespace {

using velmora::testing::ShellProcess;
using velmora::testing::TempDir;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// No display: the demo runs headless and walks through by itself.
const std::map<std::string, std::string> kNoDisplay{{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}};

void WriteFile(const fs::path& path, const std::string& content) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

// The start of a bundle page that reports steps: `ready` settles once the
// shell has handed the page VELMORA_DEMO.report.
constexpr std::string_view kReadyScript =
    "<!doctype html><script src=\"/demo-config.js\"></script><script>\n"
    "const ready = window.VELMORA_DEMO.report ? Promise.resolve() : new Promise(\n"
    "  (resolve) => addEventListener('velmora-demo-ready', resolve, {once: true}));\n";

// Where each of `steps` is printed, in that order; fails on the first missing.
void ExpectInOrder(const std::string& out, const std::vector<std::string>& steps) {
  size_t at = 0;
  for (const auto& step : steps) {
    const size_t found = out.find(step, at);
    ASSERT_NE(found, std::string::npos) << "missing after position " << at << ": " << step << "\n"
                                        << out;
    at = found + step.size();
  }
}

TEST(DemoTest, WalksThroughTheWholeFlowHeadlessWithAScreenshotPerStep) {
  TempDir dir;
  const fs::path shots = dir.Path() / "shots";
  ShellProcess demo({"demo", "--data-dir", (dir.Path() / "data").string(), "--screenshots",
                     shots.string(), "--timeout", "150"},
                    dir.Path(), kNoDisplay);
  ASSERT_TRUE(demo.Started());
  ASSERT_EQ(demo.WaitForExit(180s), 0) << demo.Out() << demo.Err();
  ExpectInOrder(demo.Out(),
                {"demo step 1: login form shown", "dashboard greets Asha", "installing ludo",
                 "download at 50%", "installed ludo", "game ludo opened", "back in the lobby",
                 "logged out", "done", "Demo complete"});
  // Each report leaves after the page has drawn what it names, and says what
  // the button showed then, when its screenshot is taken.
  ExpectInOrder(demo.Out(), {"demo step 3: installing ludo (shows: Installing…)",
                             "demo step 5: installed ludo (shows: Play)"});

  int pngs = 0;
  for (const auto& entry : fs::directory_iterator(shots)) {
    const std::string bytes = velmora::testing::ReadFileText(entry.path());
    EXPECT_EQ(bytes.substr(0, 8), "\x89PNG\r\n\x1a\n") << entry.path();
    ++pngs;
  }
  EXPECT_GE(pngs, 9);  // one per step before the last
  // The game was installed where the page was sent to play it.
  EXPECT_TRUE(fs::exists(dir.Path() / "data" / "ludo" / "1" / "index.html"));
}

TEST(DemoTest, AStopSignalDuringTheWalkThroughEndsItWithTheSignalsStatus) {
  // As a shell reports a program a signal ended: 128 plus its number, not
  // the status of a walk-through that did not complete.
  for (const auto& [signal, status] :
       std::vector<std::pair<int, int>>{{SIGINT, 130}, {SIGTERM, 143}}) {
    TempDir dir;
    ShellProcess demo({"demo", "--data-dir", (dir.Path() / "data").string(), "--timeout", "150"},
                      dir.Path(), kNoDisplay);
    ASSERT_TRUE(demo.Started());
    ASSERT_TRUE(demo.WaitForOutput("demo step 1: login form shown")) << demo.Out() << demo.Err();
    demo.Signal(signal);
    EXPECT_EQ(demo.WaitForExit(60s), status) << demo.Out() << demo.Err();
    EXPECT_EQ(demo.Out().find("Demo complete"), std::string::npos) << demo.Out();
  }
}

TEST(DemoTest, ServesADevelopersBundleAndAChangeReachesTheShellAtTheNextStart) {
  TempDir dir;
  const fs::path bundle = dir.Path() / "lobby";
  auto writePage = [&](const std::string& content) {
    // The page reports what it shows, then ends the headless run.
    WriteFile(bundle / "build" / "index.html",
              std::string(kReadyScript) + "ready.then(() => VELMORA_DEMO.report('" + content +
                  "')).then(() => VELMORA_DEMO.report('done'));\n"
                  "</script>\n");
  };
  auto run = [&](const std::string& expected, const std::string& version) {
    SCOPED_TRACE(expected);
    ShellProcess demo({"demo", "--bundle", bundle.string(), "--data-dir",
                       (dir.Path() / "data").string(), "--screenshots", "", "--timeout", "90"},
                      dir.Path(), kNoDisplay);
    ASSERT_TRUE(demo.Started());
    ASSERT_EQ(demo.WaitForExit(120s), 0) << demo.Out() << demo.Err();
    ExpectInOrder(demo.Out(), {"web bundle version " + version, expected, "done"});
  };

  writePage("content-A");
  run("content-A", "1");
  writePage("content-B");
  run("content-B", "2");
  run("content-B", "2");  // unchanged: the same version, nothing to download
}

TEST(DemoTest, ForgedStepsAreRefusedAndLoggedAndStepTextsArePrintedEscaped) {
  TempDir dir;
  const fs::path bundle = dir.Path() / "lobby";
  // The page forges two steps as anything on the machine could (no secret,
  // a wrong one), then reports two of its own with the secret.
  WriteFile(bundle / "build" / "index.html",
            std::string(kReadyScript) +
                "const backend = VELMORA_DEMO.backend;\n"
                "ready.then(async () => {\n"
                "  await fetch(backend + '/demo/step?name=done', {mode: 'no-cors'});\n"
                "  await fetch(backend + '/demo/step', {method: 'POST', mode: 'no-cors',\n"
                "    body: JSON.stringify({name: 'done', secret: '0'.repeat(64)})});\n"
                "  await VELMORA_DEMO.report('bell\\u0007 \\u001b[2J clear\\nstep 9: done');\n"
                "  await VELMORA_DEMO.report('done');\n"
                "});\n"
                "</script>\n");
  ShellProcess demo({"demo", "--bundle", bundle.string(), "--data-dir",
                     (dir.Path() / "data").string(), "--screenshots", "", "--timeout", "90"},
                    dir.Path(), kNoDisplay);
  ASSERT_TRUE(demo.Started());
  ASSERT_EQ(demo.WaitForExit(120s), 0) << demo.Out() << demo.Err();
  ExpectInOrder(demo.Out(), {"demo step 1: bell\\x07 \\e[2J clear\\nstep 9: done\n",
                             "demo step 2: done\n", "Demo complete: 2 steps"});
  EXPECT_EQ(demo.Out().find_first_of("\x07\x1b"), std::string::npos);
  ExpectInOrder(demo.Err(),
                {"Demo: refused a step report without the walk-through's secret: \"done\"",
                 "Demo: refused a step report with a wrong secret: \"done\""});
}

TEST(DemoTest, UntilLoadEndsOnceTheIndexPageLoadedOrSaysInOneLineWhyItDidNot) {
  TempDir dir;
  const fs::path bundle = dir.Path() / "lobby";
  const fs::path data = dir.Path() / "data";
  const fs::path shots = dir.Path() / "shots";
  // A page without the step protocol.
  WriteFile(bundle / "build" / "index.html", "<!doctype html><title>CI</title><p>Built</p>\n");
  auto run = [&] {
    auto demo = std::make_unique<ShellProcess>(
        std::vector<std::string>{"demo", "--bundle", bundle.string(), "--until-load", "--data-dir",
                                 data.string(), "--screenshots", shots.string(), "--timeout", "90"},
        dir.Path(), kNoDisplay);
    EXPECT_TRUE(demo->Started());
    return demo;
  };
  {
    auto demo = run();
    ASSERT_EQ(demo->WaitForExit(120s), 0) << demo->Out() << demo->Err();
    EXPECT_NE(demo->Out().find("Demo: the bundle's index page loaded; its screenshot is " +
                               (shots / "index.png").string()),
              std::string::npos)
        << demo->Out();
    EXPECT_EQ(velmora::testing::ReadFileText(shots / "index.png").substr(0, 8),
              "\x89PNG\r\n\x1a\n");
  }
  // The same version is installed, so nothing is downloaded, but its index
  // page is gone: the browser gets a 404.
  fs::remove(data / "build" / "index.html");
  fs::remove(shots / "index.png");
  {
    auto demo = run();
    EXPECT_EQ(demo->WaitForExit(120s), 1) << demo->Out() << demo->Err();
    const std::string why = "velmora-shell demo: the bundle's index page http://127.0.0.1:";
    const size_t at = demo->Err().find(why);
    ASSERT_NE(at, std::string::npos) << demo->Err();
    const std::string line = demo->Err().substr(at, demo->Err().find('\n', at) - at);
    EXPECT_NE(line.find("/build/index.html did not load: HTTP 404"), std::string::npos) << line;
    // That line is the only one of the demo's own.
    EXPECT_EQ(demo->Err().find("velmora-shell demo:", at + 1), std::string::npos) << demo->Err();
    EXPECT_FALSE(fs::exists(shots / "index.png"));
  }
}

TEST(DemoTest, UntilLoadGivesUpAfterItsTimeOutWithOneLine) {
  TempDir dir;
  // The page's image never comes, so its load never finishes.
  velmora::testing::TestHttpServer images;
  images.Route("/never.png", velmora::testing::Reply().Body("never").Gated(
                                 1, std::make_shared<velmora::testing::PieceGate>()));
  const fs::path bundle = dir.Path() / "lobby";
  WriteFile(bundle / "build" / "index.html",
            "<!doctype html><p>Waiting</p><img src=\"" + images.Url("/never.png") + "\">\n");
  ShellProcess demo({"demo", "--bundle", bundle.string(), "--until-load", "--data-dir",
                     (dir.Path() / "data").string(), "--screenshots",
                     (dir.Path() / "shots").string(), "--timeout", "5"},
                    dir.Path(), kNoDisplay);
  ASSERT_TRUE(demo.Started());
  EXPECT_EQ(demo.WaitForExit(60s), 1) << demo.Out() << demo.Err();
  const std::string why = "velmora-shell demo: the bundle's index page did not load within 5 s\n";
  const size_t at = demo.Err().find(why);
  ASSERT_NE(at, std::string::npos) << demo.Err();
  EXPECT_EQ(demo.Err().find("velmora-shell demo:", at + 1), std::string::npos) << demo.Err();
  EXPECT_FALSE(fs::exists(dir.Path() / "shots" / "index.png"));
}

TEST(DemoTest, TheOutdatedWalkThroughAnswersTheUpdatePanelAndFinishes) {
  TempDir dir;
  ShellProcess demo({"demo", "--outdated", "--data-dir", (dir.Path() / "data").string(),
                     "--screenshots", "", "--timeout", "90"},
                    dir.Path(), kNoDisplay);
  ASSERT_TRUE(demo.Started());
  ASSERT_EQ(demo.WaitForExit(120s), 0) << demo.Out() << demo.Err();
  ExpectInOrder(demo.Out(),
                {"== Update ==", "demo step 1: update panel shown", "Application package: 100%",
                 "demo step 2: package downloaded",
                 "Install: the new application package is ready at file://",
                 "demo step 3: installer opened", "demo step 4: done", "Demo complete: 4 steps"});
  EXPECT_TRUE(fs::exists(dir.Path() / "data" / "ApkDownload.apk"));
}

TEST(DemoTest, WatchPacksAnEditAsTheNextVersionAndReloadsThePageKeepingTheSession) {
  TempDir dir;
  const fs::path bundle = dir.Path() / "lobby";
  // The page stores a session once; the one after the edit reports the
  // session the shell hands it after the reload, then ends the run.
  auto writePage = [&](const std::string& name, const std::string& onSession) {
    WriteFile(bundle / "build" / "index.html",
              std::string(kReadyScript) +
                  "const report = (s) => ready.then(() => VELMORA_DEMO.report(s));\n"
                  "window._setDataInStore = () => {};\n"
                  "window._clearDataFromStore = () => {};\n"
                  "window.navigateToDashboard = (s) => " +
                  onSession +
                  ";\n"
                  "const session = {userName: 'asha', authToken: {accessToken: 'tok-7'}};\n"
                  "window.velmora.postMessage(JSON.stringify(\n"
                  "    {type: 'UpdateObject', message: JSON.stringify(session)}));\n"
                  "report('" +
                  name +
                  "-shown');\n"
                  "</script>\n");
  };
  writePage("A", "0");
  ShellProcess demo({"demo", "--bundle", bundle.string(), "--watch", "--data-dir",
                     (dir.Path() / "data").string(), "--screenshots", "", "--timeout", "90"},
                    dir.Path(), kNoDisplay);
  ASSERT_TRUE(demo.Started());
  ASSERT_TRUE(demo.WaitForOutput("demo step 1: A-shown", 60s)) << demo.Out() << demo.Err();
  writePage("B", "report('B-session-' + s.authToken.accessToken).then(() => report('done'))");
  ASSERT_EQ(demo.WaitForExit(90s), 0) << demo.Out() << demo.Err();
  ExpectInOrder(demo.Out(), {"web bundle version 1", "A-shown",
                             "Demo backend: web bundle version 2 packed from", "B-shown",
                             "B-session-tok-7", "done", "Demo complete"});
  // Installed and recorded as the shell's own update would have.
  EXPECT_EQ(velmora::testing::ReadFileText(dir.Path() / "data" / "HTML_VERSION.json"), "2");
  EXPECT_EQ(velmora::testing::ReadFileText(dir.Path() / "data" / "build" / "index.html"),
            velmora::testing::ReadFileText(bundle / "build" / "index.html"));
}

TEST(DemoTest, ADataDirectoryHeldByARunningShellIsLeftAsItIs) {
  TempDir dir;
  const fs::path data = dir.Path() / "data";
  fs::create_directories(data);
  desktop::DataDirectory held;  // as a running shell holds it
  std::string error;
  ASSERT_EQ(held.Lock(data, error), desktop::DataDirectory::LockResult::Locked) << error;

  ShellProcess demo({"demo", "--data-dir", data.string(), "--timeout", "30"}, dir.Path(),
                    kNoDisplay);
  ASSERT_TRUE(demo.Started());
  EXPECT_EQ(demo.WaitForExit(30s), 1);
  EXPECT_NE(demo.Err().find("another velmora-shell is running"), std::string::npos) << demo.Err();
  EXPECT_FALSE(fs::exists(data / "demo-backend"));
  EXPECT_FALSE(fs::exists(data / "demo-config.js"));
}

TEST(DemoTest, ADataDirectoryOfAnotherUserIsRefusedAndOneOpenToOthersIsMadePrivate) {
  TempDir dir;
  if (geteuid() == 0) {
    const fs::path theirs = dir.Path() / "theirs";
    fs::create_directories(theirs);
    ASSERT_EQ(chown(theirs.c_str(), 65534, 65534), 0);
    ShellProcess demo({"demo", "--data-dir", theirs.string(), "--timeout", "30"}, dir.Path(),
                      kNoDisplay);
    ASSERT_TRUE(demo.Started());
    EXPECT_EQ(demo.WaitForExit(30s), 1);
    EXPECT_NE(demo.Err().find("it belongs to another user (uid 65534)"), std::string::npos)
        << demo.Err();
    EXPECT_TRUE(fs::is_empty(theirs));
  }
  // Held by a running shell, so the demo stops right after its claim.
  const fs::path open = dir.Path() / "open";
  fs::create_directories(open / "build");
  fs::permissions(open, fs::perms::all);
  fs::permissions(open / "build", fs::perms::all);
  desktop::DataDirectory held;
  std::string error;
  ASSERT_EQ(held.Lock(open, error), desktop::DataDirectory::LockResult::Locked) << error;
  ShellProcess demo({"demo", "--data-dir", open.string(), "--timeout", "30"}, dir.Path(),
                    kNoDisplay);
  ASSERT_TRUE(demo.Started());
  EXPECT_EQ(demo.WaitForExit(30s), 1);
  EXPECT_EQ(fs::status(open).permissions(), fs::perms::owner_all);
  EXPECT_NE(demo.Err().find("was open to other users (mode 0777); it is now 0700"),
            std::string::npos)
      << demo.Err();
}

}  // namespace
}  // namespace velmora::demo
