// These cases drive the real browser (Debian's chromium, installed by the
// setup script), headless, against pages served on loopback.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <png.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engine/Component.h"
#include "engine/Runtime.h"
#include "engine/ScreenObject.h"
#include "engine/VirtualClock.h"
#include "support/FrameLoop.h"
#include "support/LogCapture.h"
#include "support/ProcessTable.h"
#include "support/TempDir.h"
#include "support/TestHttpServer.h"
#include "webview/ChromiumWebView.h"
#include "webview/ChromiumWebViewFixture.h"

namespace velmora::webview {
namespace {

using velmora::testing::Reply;
using velmora::testing::TestHttpServer;

// A loopback port with nothing listening on it.
int UnusedPort() {
  // The port field stays zero from the empty initialiser, so bind lets the kernel pick a free
  // port, and getsockname reads back which one it was. The socket never listens and is closed
  // again, so a later connection to that port is refused rather than left hanging.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  // An in-out argument: getsockname needs the buffer's size on entry and writes the address's real
  // length back.
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

using velmora::testing::ListProcesses;
using velmora::testing::ProcessInfo;

// Live (not zombie) processes of the browser's group or started on `profile`.
std::vector<ProcessInfo> BrowserProcesses(pid_t group, const std::string& profile) {
  std::vector<ProcessInfo> found;
  for (const auto& p : ListProcesses()) {
    // A zombie has already exited and only waits for its parent to collect it, so it does not
    // count as left running.
    if (p.state == 'Z') continue;
    // Either sign is enough: a helper outside the group is still found by the profile path in its
    // command line. A group of zero or less is ignored. The profile must not be empty, because an
    // empty text is found in every command line.
    if ((group > 0 && p.group == group) || p.commandLine.find(profile) != std::string::npos) {
      found.push_back(p);
    }
  }
  return found;
}

// A file that cannot be opened as a PNG gives the defaults. The sizes come from the header and may
// be filled in even when the pixels do not decode, so check ok first.
struct PngSize {
  bool ok = false;
  unsigned width = 0;
  unsigned height = 0;
};

PngSize DecodePng(const std::filesystem::path& path) {
  // libpng's simplified reader wants the structure zeroed and its version set before the first
  // call, or that call fails.
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return {};
  // The format must be chosen before the buffer is sized, because PNG_IMAGE_SIZE depends on it:
  // 360 by 640 in RGBA takes 360 * 640 * 4 = 921600 bytes.
  image.format = PNG_FORMAT_RGBA;
  std::vector<unsigned char> pixels(PNG_IMAGE_SIZE(image));
  // Decoding the pixels, not just the header, is what exposes a truncated or damaged file. A row
  // stride of zero means tightly packed rows, which matches the buffer's size.
  const bool ok = png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr) != 0;
  return {ok, image.width, image.height};
}

// Counts the frames in which the back key was down, seen after every
// per-frame step, as the shell's own check sees it.
class BackKeyWatcher : public engine::Component {
 public:
  int framesDown = 0;

 protected:
  void OnLateFrame() override {
    // This counts frames, not presses: a key held for three frames would add three.
    if (GetRuntime().BackKeyDown()) ++framesDown;
  }
};

TEST_F(ChromiumWebViewTest, BridgeExistsBeforeTheHeadsInlineScriptOfTheFirstPage) {
  server.Route("/build/index.html", Html(PostingPage("head script ran")));
  const std::string url = server.Url("/build/index.html");
  ChromiumWebView& view = Start(url);
  // No frame has run since the view was created, so there is no page yet. This is why the fixture
  // subscribes to the page's events from the Initialized handler.
  EXPECT_EQ(view.Page(), nullptr);

  ASSERT_TRUE(UntilJournalHas("finished " + url)) << ::testing::PrintToString(journal);
  EXPECT_TRUE(view.IsHeadless());
  EXPECT_TRUE(view.IsBrowserRunning());
  ASSERT_NE(view.Page(), nullptr);
  EXPECT_TRUE(view.Page()->IsInitialized());
  EXPECT_TRUE(view.WaitUntilInitialized()->IsDone());
  EXPECT_EQ(view.Page()->Url(), url);
  // Comparing the whole journal checks the order as well: the head's message has to come after the
  // initialisation and before the end of the load, with nothing else in between.
  EXPECT_EQ(journal, (std::vector<std::string>{"initialised",
                                               "message " + Origin(server) + " head script ran",
                                               "finished " + url}));
}

// A view waiting at its pages' origin: the blank page comes from the shell's
// empty document there, is told as the blank page, and the page after it
// loads and is bridged as usual.
TEST_F(ChromiumWebViewTest, TheBlankPageLoadedFromAnEmptyDocumentIsToldAsTheBlankPage) {
  server.Route("/.blank", Html(""));
  server.Route("/build/index.html", Html(PostingPage("head script ran")));
  const std::string index = server.Url("/build/index.html");
  ChromiumWebViewOptions options = Options();
  options.blankPageUrl = server.Url("/.blank");
  // The view starts on about:blank, which says nothing about the server, so the address to be
  // bridged is given here. It is a full page address, not a bare origin, and the message expected
  // below shows that this is enough.
  options.extraBridgeOrigins = {index};
  ChromiumWebView& view = Start(WebView::kBlankPage, options);
  ASSERT_TRUE(UntilJournalHas("finished about:blank")) << ::testing::PrintToString(journal);
  EXPECT_EQ(view.Page()->Url(), WebView::kBlankPage);
  // The journal and the page's address would read the same if the browser had shown its own blank
  // page; only the server's record proves that the empty document was fetched.
  const auto requests = server.Requests();
  EXPECT_TRUE(std::any_of(
      requests.begin(), requests.end(),
      [](const velmora::testing::RecordedRequest& r) { return r.target == "/.blank"; }));

  view.Page()->LoadUrl(index);
  ASSERT_TRUE(UntilJournalHas("finished " + index)) << ::testing::PrintToString(journal);
  EXPECT_EQ(view.Page()->Url(), index);
  EXPECT_EQ(journal, (std::vector<std::string>{"initialised", "finished about:blank",
                                               "message " + Origin(server) + " head script ran",
                                               "finished " + index}));
}

TEST_F(ChromiumWebViewTest, EachMessageCarriesTheOriginOfItsDocumentAcrossNavigationsAndReloads) {
  server.Route("/a.html", Html(PostingPage("from a")));
  otherServer.Route("/b.html", Html(PostingPage("from b")));
  ChromiumWebViewOptions options = Options();
  // Only the second server is listed. The first one needs no entry, as it serves the view's
  // initial address.
  options.extraBridgeOrigins = {Origin(otherServer)};
  ChromiumWebView& view = Start(server.Url("/a.html"), options);
  ASSERT_TRUE(UntilJournalHas("finished " + server.Url("/a.html")));

  view.Page()->LoadUrl(otherServer.Url("/b.html"));
  ASSERT_TRUE(UntilJournalHas("finished " + otherServer.Url("/b.html")));
  // A reload the page makes by itself keeps the bridge.
  view.Page()->RunScript("location.reload()");
  // The reload writes the same two lines as the load before it, so waiting for a line would
  // succeed at once. The journal is counted instead: one line for the initialisation and two per
  // load give 5 after two loads, 7 after the reload and 9 after the last navigation.
  ASSERT_TRUE(Until([&] { return journal.size() >= 7; }));
  // And so does a navigation the page starts.
  view.Page()->RunScript("location.href = '" + server.Url("/a.html") + "'");
  ASSERT_TRUE(Until([&] { return journal.size() >= 9; }));

  EXPECT_EQ(journal, (std::vector<std::string>{
                         "initialised",
                         "message " + Origin(server) + " from a",
                         "finished " + server.Url("/a.html"),
                         "message " + Origin(otherServer) + " from b",
                         "finished " + otherServer.Url("/b.html"),
                         "message " + Origin(otherServer) + " from b",
                         "finished " + otherServer.Url("/b.html"),
                         "message " + Origin(server) + " from a",
                         "finished " + server.Url("/a.html"),
                     }));
}

TEST_F(ChromiumWebViewTest, FailedLoadsAreReportedAsFailedAndNeverAsFinished) {
  server.Route("/ok.html", Html(PostingPage("ok")));
  server.Route("/broken.html", Reply().Status(500).Body("<h1>broken</h1>"));
  ChromiumWebView& view = Start(server.Url("/ok.html"));
  ASSERT_TRUE(UntilJournalHas("finished " + server.Url("/ok.html")));

  const std::string unreachable = "http://127.0.0.1:" + std::to_string(UnusedPort()) + "/";
  struct Case {
    std::string url;
    std::string failure;
  };
  // With no connection there is no HTTP answer, so the status is 0 and the browser's own error
  // name is reported. The other two do get an answer, and its status appears both in the text and
  // as the number.
  const Case cases[] = {
      {unreachable, "failure net::ERR_CONNECTION_REFUSED 0"},
      {server.Url("/missing.html"), "failure HTTP 404 404"},
      {server.Url("/broken.html"), "failure HTTP 500 500"},
  };
  for (const auto& c : cases) {
    // Without this, the good page's line from an earlier round would satisfy the second wait below
    // before that page had loaded again.
    journal.clear();
    view.Page()->LoadUrl(c.url);
    ASSERT_TRUE(UntilJournalHas("failed " + c.url)) << c.url;
    EXPECT_EQ(view.Page()->Url(), c.url);
    // A good page afterwards: by its end the error page has long had its own
    // load event, which must not have been reported.
    view.Page()->LoadUrl(server.Url("/ok.html"));
    ASSERT_TRUE(UntilJournalHas("finished " + server.Url("/ok.html"))) << c.url;
    EXPECT_EQ(journal, (std::vector<std::string>{c.failure, "failed " + c.url,
                                                 "message " + Origin(server) + " ok",
                                                 "finished " + server.Url("/ok.html")}))
        << c.url;
  }
}

TEST_F(ChromiumWebViewTest, ScriptsRunInThePageAndTheirExceptionsAreOnlyLogged) {
  // A var at the top level of a classic script becomes a global, so the scripts run later can read
  // score.
  server.Route("/index.html", Html("<script>var score = 6;</script>"));
  velmora::testing::LogCapture log;
  ChromiumWebView& view = Start(server.Url("/index.html"));
  ASSERT_TRUE(UntilJournalHas("finished " + server.Url("/index.html")));

  // Outside debug mode a failing script is silent. Its answer comes before
  // the page's next message, so the log is complete once that has arrived.
  view.Page()->RunScript("throw new Error('quiet failure')");
  // This also shows that the exception before it did not stop later scripts from running.
  view.Page()->RunScript("velmora.postMessage('quiet done')");
  ASSERT_TRUE(UntilJournalHas("message " + Origin(server) + " quiet done"));
  view.SetRemoteDebuggingEnabled(true);  // the shell's debug mode

  std::vector<std::string> console;
  view.Page()->ConsoleMessageLogged.Subscribe(
      [&](const ConsoleMessage& m) { console.push_back(m.level + ": " + m.text); });
  view.Page()->RunScript("console.warn('low balance', 42, true)");
  // The throw happens in a task of its own, after the script that set the timer has returned. It
  // is therefore the page's uncaught error and reaches the console, unlike the direct throw on the
  // next line, which belongs to the shell's script.
  view.Page()->RunScript("setTimeout(() => { throw new Error('unhandled in the page') }, 0)");
  view.Page()->RunScript("throw new Error('boom from the shell')");
  view.Page()->RunScript("({ big: new Array(1000).fill(score) })");  // an object result
  // Posted last, so its arrival shows that neither the exceptions nor the large object result
  // blocked the scripts behind them. The expected text comes from 6 * 7 = 42.
  view.Page()->RunScript("velmora.postMessage('reply ' + score * 7)");
  ASSERT_TRUE(UntilJournalHas("message " + Origin(server) + " reply 42"));
  // Reads the log anew on every call, so it can be polled while frames are still adding lines.
  auto logged = [&](const std::string& text) {
    const auto lines = log.Lines();
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
      return line.find(text) != std::string::npos;
    });
  };
  EXPECT_TRUE(Until([&] { return logged("boom from the shell"); }))
      << ::testing::PrintToString(log.Lines());
  EXPECT_FALSE(logged("quiet failure"));
  EXPECT_TRUE(view.IsBrowserRunning());
  // Waiting for at least two lets a surplus message show up in the size check below instead of
  // ending here as a time-out.
  ASSERT_TRUE(Until([&] { return console.size() >= 2; }));
  EXPECT_EQ(console[0], "warning: low balance 42 true");
  // A search from position 0 with rfind matches only at the start, which leaves room for further
  // text after the message.
  EXPECT_EQ(console[1].rfind("error: Uncaught Error: unhandled in the page", 0), 0u) << console[1];
  EXPECT_EQ(console.size(), 2u);  // the shell's own failed script is not the page's console
}

TEST_F(ChromiumWebViewTest, EscapeIsTheBackKeyAndWindowFocusIsTheAppsFocus) {
  server.Route("/index.html", Html(PostingPage("ready")));
  auto& watcher = runtime.CreateObject("Watcher").AddComponent<BackKeyWatcher>();
  ChromiumWebView& view = Start(server.Url("/index.html"));
  std::vector<bool> focusChanges;
  int backPresses = 0;
  view.FocusChanged.Subscribe([&](bool focus) { focusChanges.push_back(focus); });
  view.BackKeyPressed.Subscribe([&] { ++backPresses; });
  ASSERT_TRUE(UntilJournalHas("finished " + server.Url("/index.html")));
  // Dereferencing is fine at this point: the finished line is written by a handler on the page, so
  // the page exists.
  ChromiumPageView& page = *view.ChromiumPage();

  // Events the page makes up, and words it posts, are not the shell's.
  page.RunScript(
      "dispatchEvent(new KeyboardEvent('keydown', {key: 'Escape'}));"
      "dispatchEvent(new FocusEvent('blur'));"
      "velmora.postMessage('back'); velmora.postMessage('blur');"
      "velmora.postMessage(typeof __velmoraShell + ' ' + typeof __velmoraPost)");
  // Posted after the made-up events, this message marks the point where they have had their
  // chance, which gives the zero counts below their meaning. Its text shows that page scripts see
  // neither of the two names; typeof answers undefined for an unknown name instead of throwing.
  ASSERT_TRUE(UntilJournalHas("message " + Origin(server) + " undefined undefined"));
  EXPECT_EQ(backPresses, 0);
  EXPECT_TRUE(focusChanges.empty());
  EXPECT_TRUE(runtime.HasFocus());

  // The window gains and loses focus (emulated: a headless browser has no
  // window manager).
  page.Command("Emulation.setFocusEmulationEnabled", {{"enabled", true}});
  // The runtime already counts as focused, so waiting for HasFocus would return at once. The wait
  // is for the event itself, which is told even though the state does not change.
  ASSERT_TRUE(Until([&] { return focusChanges.size() == 1; }));
  page.Command("Emulation.setFocusEmulationEnabled", {{"enabled", false}});
  ASSERT_TRUE(Until([&] { return !runtime.HasFocus(); }));
  page.Command("Emulation.setFocusEmulationEnabled", {{"enabled", true}});
  ASSERT_TRUE(Until([&] { return runtime.HasFocus(); }));
  EXPECT_EQ(focusChanges, (std::vector<bool>{true, false, true}));

  page.Command(
      "Input.dispatchKeyEvent",
      {{"type", "keyDown"}, {"key", "Escape"}, {"code", "Escape"}, {"windowsVirtualKeyCode", 27}});
  page.Command(
      "Input.dispatchKeyEvent",
      {{"type", "keyUp"}, {"key", "Escape"}, {"code", "Escape"}, {"windowsVirtualKeyCode", 27}});
  // Wait for the first frame with the key down, then run a few more, so that a key that stayed
  // down or a press told twice would show in the counts.
  ASSERT_TRUE(Until([&] { return watcher.framesDown > 0; }));
  clock.RunFrames(3);
  EXPECT_EQ(backPresses, 1);
  EXPECT_EQ(watcher.framesDown, 1);  // down in exactly one frame
}

TEST_F(ChromiumWebViewTest, ScreenshotIsAPngOfTheViewportAndFollowsTheOrientation) {
  server.Route("/index.html", Html("<body style='background:#0a7'>lobby</body>"));
  ChromiumWebViewOptions options = Options();
  options.viewport = Viewport{360, 640, 1.0, true};
  ChromiumWebView& view = Start(server.Url("/index.html"), options);
  ASSERT_TRUE(UntilJournalHas("finished " + server.Url("/index.html")));

  struct Shot {
    bool done = false;
    bool written = false;
    std::string error;
    std::string party;
  };
  auto take = [&](const std::filesystem::path& path) {
    Shot shot;
    view.Page()->Screenshot(path, [&](const engine::Result& written) {
      // All four fields are set in one assignment, so once done is seen the others are valid too.
      shot = Shot{true, written.Ok(), written.Message(), written.Party()};
    });
    // An ASSERT macro returns without a value and would not compile in a lambda that returns a
    // Shot. After a time-out the caller gets the defaults, and its own check on written fails.
    EXPECT_TRUE(Until([&] { return shot.done; }));
    return shot;
  };

  const auto portrait = profile.Path() / "portrait.png";
  Shot shot = take(portrait);
  ASSERT_TRUE(shot.written) << shot.error;
  PngSize size = DecodePng(portrait);
  EXPECT_TRUE(size.ok);
  EXPECT_EQ(size.width, 360u);
  EXPECT_EQ(size.height, 640u);

  runtime.Settings().SetOrientation(engine::ScreenOrientation::LandscapeLeft);
  // One frame is enough for the view to take over the new orientation: 360 by 640 becomes 640 by
  // 360.
  clock.RunFrames(1);
  EXPECT_EQ(view.CurrentViewport().width, 640);
  const auto landscape = profile.Path() / "landscape.png";
  shot = take(landscape);
  ASSERT_TRUE(shot.written) << shot.error;
  size = DecodePng(landscape);
  EXPECT_TRUE(size.ok);
  EXPECT_EQ(size.width, 640u);
  EXPECT_EQ(size.height, 360u);

  // The parent folder does not exist, so the picture can be taken but not written. The failure has
  // to name the path and blame the disk, not the browser.
  shot = take(profile.Path() / "no such folder" / "shot.png");
  EXPECT_FALSE(shot.written);
  EXPECT_NE(shot.error.find("no such folder"), std::string::npos) << shot.error;
  EXPECT_EQ(shot.party, "disk");
}

TEST_F(ChromiumWebViewTest, AKilledBrowserIsReportedReapedWithItsHelpersAndCanBeReplaced) {
  server.Route("/index.html", Html(PostingPage("ready")));
  ChromiumWebView& view = Start(server.Url("/index.html"));
  ASSERT_TRUE(UntilJournalHas("finished " + server.Url("/index.html")));
  const pid_t browser = view.BrowserProcessId();
  // Stop here unless the id is positive: kill with zero or a negative number signals whole process
  // groups, the test's own among them.
  ASSERT_GT(browser, 0);
  const std::string profileText = view.Options().userDataDirectory.string();
  EXPECT_GT(BrowserProcesses(browser, profileText).size(), 1u);  // helpers run too

  // SIGKILL cannot be caught, so the browser gets no chance to end its helpers itself; that they
  // disappear anyway is checked below.
  ASSERT_EQ(::kill(browser, SIGKILL), 0);
  ASSERT_TRUE(UntilJournalHas("exited the browser killed by signal 9"))
      << ::testing::PrintToString(journal);
  // The page object outlives its browser: it is still there, but disposed, and calls on it do
  // nothing.
  PageView* page = view.Page();
  EXPECT_TRUE(page->IsDisposed());
  EXPECT_FALSE(view.IsBrowserRunning());
  page->RunScript("velmora.postMessage('too late')");  // ignored, no crash
  EXPECT_TRUE(Until([&] { return BrowserProcesses(browser, profileText).empty(); }));

  // The host starts a new one on the same profile.
  journal.clear();
  // The old view goes first, since both views use the same profile folder. Neither view nor page
  // may be used after this.
  view.Object().Destroy();
  Start(server.Url("/index.html"));
  ASSERT_TRUE(UntilJournalHas("finished " + server.Url("/index.html")))
      << ::testing::PrintToString(journal);
}

TEST_F(ChromiumWebViewTest, ClosingLeavesNoProcessBehind) {
  server.Route("/index.html", Html(PostingPage("ready")));
  ChromiumWebView& view = Start(server.Url("/index.html"));
  ASSERT_TRUE(UntilJournalHas("finished " + server.Url("/index.html")));
  const pid_t browser = view.BrowserProcessId();
  // Copied before the view is destroyed, because its options cannot be asked for afterwards.
  const std::string profileText = view.Options().userDataDirectory.string();
  std::set<pid_t> tree;
  // The ids are remembered while the browser runs, so the last check can find a process by its id
  // even if it no longer matches by group or command line.
  for (const auto& p : BrowserProcesses(browser, profileText)) tree.insert(p.pid);
  EXPECT_GT(tree.size(), 1u);

  velmora::testing::LogCapture log;
  view.Object().Destroy();
  clock.RunFrames(1);
  // Helpers that were killed may take a moment to finish dying; nothing is
  // done for them after the close.
  velmora::testing::RunFramesUntil(
      clock, [&] { return BrowserProcesses(browser, profileText).empty(); },
      std::chrono::seconds(5));
  // The wait's result is not checked; these loops report the survivors instead, naming each one in
  // the failure.
  for (const auto& p : BrowserProcesses(browser, profileText)) {
    ADD_FAILURE() << "left running: " << p.pid << " " << p.commandLine.substr(0, 80);
  }
  for (const auto& p : ListProcesses()) {
    if (tree.count(p.pid) != 0 && p.state != 'Z') {
      ADD_FAILURE() << "left running: " << p.pid << " " << p.commandLine.substr(0, 80);
    }
  }
  // Browser.close ended it; the kill after the time-out was not needed.
  EXPECT_FALSE(log.Contains("did not close in time")) << ::testing::PrintToString(log.Lines());
  // A close the host asked for is not an exit to report: BrowserExited stays silent here, unlike
  // after a kill.
  EXPECT_TRUE(std::none_of(journal.begin(), journal.end(),
                           [](const std::string& line) { return line.rfind("exited", 0) == 0; }));
}

TEST_F(ChromiumWebViewTest, ABrowserThatCannotStartIsReportedAsExited) {
  ChromiumWebViewOptions options = Options();
  options.executable = profile.Path() / "no-browser-here";
  velmora::testing::LogCapture log;
  ChromiumWebView& view = Start("about:blank", options);
  clock.RunFrames(2);
  // An ASSERT, because the next check reads the first line. Exactly one line also means that no
  // initialisation was told before the failure.
  ASSERT_EQ(journal.size(), 1u);
  EXPECT_EQ(journal[0].rfind("exited the browser did not start: cannot start", 0), 0u)
      << journal[0];
  EXPECT_FALSE(view.IsBrowserRunning());
  EXPECT_FALSE(view.IsInitialized());
}

}  // namespace
}  // namespace velmora::webview
