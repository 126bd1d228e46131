/*
 * Builds the Splash and MainDashBoard scenes on a virtual clock, with a fake web view and a
 * recording device, and checks what they leave running. A test starts the splash with chosen
 * settings, loads the dashboard, runs frames and then looks at the game manager, the local HTTP
 * server and the view. Much of it follows the browser that starts hidden under the splash and is
 * adopted by the dashboard, or replaced if it has ended. The singletons, the current settings and
 * the current device are process-wide, so the fixture puts settings and device back, and tests
 * needing several starts give each one a runtime of its own.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>

#include "core/AttributionStarter.h"
#include "core/GameManager.h"
#include "core/ShellConstants.h"
#include "core/ShellSettings.h"
#include "desktop/ServerPortFile.h"
#include "desktop/ShellScenes.h"
#include "desktop/WarmBrowser.h"
#include "device/RecordingDevice.h"
#include "engine/Runtime.h"
#include "engine/VirtualClock.h"
#include "net/BlockingHttp.h"
#include "server/SimpleHTTPServer.h"
#include "shell/PageHost.h"
#include "storage/DataDirectoryLayout.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"
#include "support/TestHttpServer.h"
#include "ui/Alert.h"
#include "webview/FakeWebView.h"

namespace velmora::desktop {
namespace {

namespace engine = velmora::engine;

// Stands in for the factory that makes a real browser view; the path is ignored because the fake
// needs no profile folder.
velmora::webview::WebView& FakeView(engine::ScreenObject& object, const std::filesystem::path&) {
  return object.AddComponent<velmora::webview::FakeWebView>();
}

// The build's settings with the DevLocal backend on a loopback address of the
// test's own, where the versions request is held unanswered: what a test sees
// never depends on how fast a refusal arrives or on another test's backend.
core::ShellSettings HeldBackendSettings(const velmora::testing::TestHttpServer& backend) {
  core::ShellSettings settings = core::ShellSettings::FromBuild();
  settings.devLocalHost = backend.Address();
  return settings;
}

std::unique_ptr<velmora::testing::TestHttpServer> HeldBackend() {
  auto backend = velmora::testing::TestHttpServer::OnOwnLoopbackAddress(4008);
  // Five minutes is far beyond the waits in these tests, so the version check stays pending and
  // cannot change the scene while a test looks at it.
  backend->Route("/api/v1/versions", velmora::testing::Reply().Delay(std::chrono::minutes(5)));
  return backend;
}

// The two layouts on the virtual clock with the recording device.
class ShellScenesTest : public ::testing::Test {
 protected:
  // The device is declared before previousDevice_, so it is already constructed when its address
  // is installed here. Keep that order if members are moved.
  ShellScenesTest() : previousDevice_(velmora::device::DeviceServices::SetCurrent(&device)) {
    saved_ = core::ShellSettings::Current();
  }
  // This body runs before the members are destroyed. The device goes before the runtime, so the
  // previous device must be current again by the time the runtime tears its scenes down.
  ~ShellScenesTest() override {
    velmora::device::DeviceServices::SetCurrent(previousDevice_);
    core::ShellSettings::Current() = saved_;
  }

  void Start(core::ShellSettings settings) {
    // The process-wide settings and the context get the same values before Splash is loaded, so
    // code reading either one sees the same build.
    core::ShellSettings::Current() = settings;
    auto context = std::make_shared<ShellScenes::Context>();
    context->settings = settings;
    context->makeWebView = FakeView;
    ShellScenes::Register(runtime, context);
    runtime.LoadScene("Splash");
    clock.RunFrames(3);
  }

  // Declared ahead of the runtime and so destroyed after it: the held request still has its server
  // while the scenes go away. The same order keeps the data directory in place for as long as the
  // runtime uses it.
  std::unique_ptr<velmora::testing::TestHttpServer> backend = HeldBackend();
  velmora::testing::LogCapture log;
  velmora::testing::TempDir data;
  engine::Runtime runtime{data.Path()};
  engine::VirtualClock clock{runtime};
  velmora::device::RecordingDevice device;

 private:
  velmora::device::DeviceServices* previousDevice_;
  core::ShellSettings saved_;
};

TEST_F(ShellScenesTest, TheSettingsReachGameManagerAndTheAttributionStarter) {
  core::ShellSettings settings = core::ShellSettings::FromBuild();
  settings.environment = "Production";
  // The whole 127 block is loopback, so the https request of this Production start does not leave
  // the machine.
  settings.productionHost = "127.77.0.1";
  settings.isDebug = true;
  settings.loadIsDirect = true;
  settings.attributionDevKey = "abcdefghijklmnopqrstuv";
  settings.attributionAppId = "id42";
  Start(settings);

  ASSERT_TRUE(core::GameManager::Instance);
  EXPECT_EQ(core::GameManager::Instance->environment, core::GameManager::Environment::Production);
  EXPECT_TRUE(core::GameManager::Instance->isDebug);
  EXPECT_TRUE(core::GameManager::Instance->loadIsDirect);
  auto* attribution = runtime.FindFirstActive<core::AttributionStarter>();
  ASSERT_NE(attribution, nullptr);
  EXPECT_EQ(attribution->appId, "id42");
  // The version check asks the Production endpoint over https, without a port.
  EXPECT_EQ(core::ShellConstants::HostDetails::VersionsUrl, "https://127.77.0.1/api/v1/versions");
  auto inits = device.CallsNamed("Init");
  // Exactly one initialisation is expected, with the developer key first and the app id second.
  ASSERT_EQ(inits.size(), 1u);
  EXPECT_EQ(inits[0].args, (std::vector<std::string>{"abcdefghijklmnopqrstuv", "id42"}));
  // The developer key is a secret: no log line carries it.
  for (const auto& line : log.Lines()) {
    EXPECT_EQ(line.find("abcdefghijklmnopqrstuv"), std::string::npos) << line;
  }
}

TEST_F(ShellScenesTest, EachEnvironmentNameSelectsItsEnvironment) {
  const std::vector<std::pair<std::string, core::GameManager::Environment>> cases = {
      {"DevLocal", core::GameManager::Environment::DevLocal},
      {"DevLive", core::GameManager::Environment::DevLive},
      {"Staging", core::GameManager::Environment::Staging},
      {"Production", core::GameManager::Environment::Production},
  };
  for (const auto& [name, expected] : cases) {
    // Start() would load into the fixture's runtime, so each name gets a runtime that ends with
    // its pass of the loop. The manager checked below is therefore the one built from this name.
    engine::Runtime own{data.Path()};
    engine::VirtualClock ownClock{own};
    auto context = std::make_shared<ShellScenes::Context>();
    context->settings = HeldBackendSettings(*backend);
    // Set after HeldBackendSettings, which leaves the environment as the build has it.
    context->settings.environment = name;
    ShellScenes::Register(own, context);
    own.LoadScene("Splash");
    ownClock.RunFrames(2);
    ASSERT_TRUE(core::GameManager::Instance);
    EXPECT_EQ(core::GameManager::Instance->environment, expected) << name;
  }
}

TEST_F(ShellScenesTest, TheAlertBoxLivesUnderGameManagersSurvivingObject) {
  Start(HeldBackendSettings(*backend));
  ASSERT_TRUE(core::GameManager::Instance);
  auto& alertObject = *core::GameManager::Instance->alertObject;
  // The box is built hidden, but its component and parts must already be there for the first
  // message.
  EXPECT_FALSE(alertObject.ActiveSelf());
  auto* alert = alertObject.GetComponent<ui::Alert>();
  ASSERT_NE(alert, nullptr);
  EXPECT_TRUE(alert->headerText && alert->messageText && alert->okButton && alert->closeButton);

  runtime.LoadScene("MainDashBoard");
  clock.RunFrames(2);
  ASSERT_TRUE(core::GameManager::Instance);
  EXPECT_TRUE(core::GameManager::Instance->alertObject);
  // The same pointer as before the scene change: the box was carried over with its parent, not
  // built a second time.
  EXPECT_EQ(core::GameManager::Instance->alertObject->GetComponent<ui::Alert>(), alert);
}

TEST_F(ShellScenesTest, TheDashboardsServerHasItsPortOnceTheSceneIsCreated) {
  Start(HeldBackendSettings(*backend));
  runtime.LoadScene("MainDashBoard");
  // A single frame has to be enough, since the page's address is made from this port.
  clock.RunFrames(1);
  ASSERT_NE(server::SimpleHTTPServer::Instance, nullptr);
  EXPECT_GT(server::SimpleHTTPServer::Instance->Port, 0);
  EXPECT_EQ(server::SimpleHTTPServer::Instance->Host, "127.0.0.1");
}

// One start of the dashboard in a runtime of its own on `data`; the server's port.
int DashboardPort(const std::filesystem::path& data) {
  // Both locals are destroyed when the function returns, after the port has been read for the
  // return value. The server ends with them, which lets the next call ask for the same port again.
  engine::Runtime runtime{data};
  engine::VirtualClock clock{runtime};
  auto context = std::make_shared<ShellScenes::Context>();
  context->settings = core::ShellSettings::FromBuild();  // the dashboard asks no backend
  context->makeWebView = FakeView;
  ShellScenes::Register(runtime, context);
  runtime.LoadScene("MainDashBoard");
  clock.RunFrames(1);
  // With no server the result is -1, which the callers' checks for a port above zero turn into a
  // failure.
  return server::SimpleHTTPServer::Instance != nullptr ? server::SimpleHTTPServer::Instance->Port
                                                       : -1;
}

// Three starts share one data directory: the first picks a port and records it, the second reuses
// the record, and the third finds that port held, so it must pick another and record that instead.
TEST_F(ShellScenesTest, TheServerKeepsItsPortAcrossStartsAndTakesAnotherWhenItIsTaken) {
  const int first = DashboardPort(data.Path());
  ASSERT_GT(first, 0);
  EXPECT_EQ(ServerPortFile::Read(data.Path()), first);
  EXPECT_EQ(DashboardPort(data.Path()), first);

  // Someone else holds the port now: any free one, and that one is kept.
  int holder = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  // The port goes into the structure in network byte order. The cast loses nothing, as a listening
  // port fits in 16 bits.
  address.sin_port = htons(static_cast<uint16_t>(first));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // No reuse option is set on this socket, so the bind works only if the server of the previous
  // call has let go of the port.
  ASSERT_EQ(bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  ASSERT_EQ(listen(holder, 1), 0);
  const int second = DashboardPort(data.Path());
  // Closed only after the third start; closing it earlier would free the first port and let the
  // server take it again.
  close(holder);
  ASSERT_GT(second, 0);
  EXPECT_NE(second, first);
  EXPECT_EQ(ServerPortFile::Read(data.Path()), second);

  // A damaged record is no port.
  for (const char* text : {"", "abc", "0", "70000", "80 80", "-1"}) {
    // The stream is a temporary, so the text is flushed and closed before the read on the next
    // line. Opening it also truncates the file, so each text replaces the one before. The texts
    // cover an empty file, a non-number, zero, a value above 65535, two numbers and a negative
    // one.
    std::ofstream(data.Path() / storage::DataDirectoryLayout::kServerPort) << text;
    EXPECT_EQ(ServerPortFile::Read(data.Path()), std::nullopt) << text;
  }
  // The record still holds the last damaged text, -1, and a start must nevertheless find a port.
  EXPECT_GT(DashboardPort(data.Path()), 0);
}

TEST_F(ShellScenesTest, TheDesktopsOwnFilesInTheDataDirectoryAreNeverServed) {
  std::filesystem::create_directories(data.Path() / storage::DataDirectoryLayout::kBrowserProfile /
                                      "Default");
  // The word in this file is what the loop below searches the responses for, so a refusal that
  // still carried the content would be noticed.
  std::ofstream(data.Path() / storage::DataDirectoryLayout::kBrowserProfile / "Default" / "Cookies")
      << "secret";
  std::ofstream(data.Path() / "shell.lock") << "123";
  std::ofstream(data.Path() / "page.html") << "content";
  Start(HeldBackendSettings(*backend));
  runtime.LoadScene("MainDashBoard");
  clock.RunFrames(1);
  ASSERT_NE(server::SimpleHTTPServer::Instance, nullptr);
  const std::string base =
      "http://127.0.0.1:" + std::to_string(server::SimpleHTTPServer::Instance->Port);
  // An ordinary file of the same directory is served, so the refusals below are not the result of
  // a server that serves nothing.
  EXPECT_EQ(velmora::net::BlockingHttp::Get(base + "/page.html").body, "content");
  // The last path names the cookie file again through a dot segment, so a check on the raw start
  // of the path would not be enough to refuse it.
  for (const char* path : {"/browser-profile/Default/Cookies", "/browser-profile/", "/shell.lock",
                           "/server.port", "/control.sock", "/./browser-profile/Default/Cookies"}) {
    auto response = velmora::net::BlockingHttp::Get(base + path);
    // Either status counts as a refusal; the test does not fix which one a given name gets.
    EXPECT_TRUE(response.status == 403 || response.status == 404) << path << " " << response.status;
    EXPECT_EQ(response.body.find("secret"), std::string::npos) << path;
  }
}

// Every fixed name of the data directory, and a temporary file, placed
// before the dashboard's server starts: each is refused exactly when the
// layout has the server or the desktop refuse it, and served otherwise.
TEST_F(ShellScenesTest, TheServerRefusesTheDataDirectorysNamesTheLayoutSaysAndServesTheRest) {
  using Layout = storage::DataDirectoryLayout;
  // After the first scene's start, which clears away leftover downloads.
  Start(HeldBackendSettings(*backend));
  struct Target {
    std::string name;  // top-level
    std::string path;  // what is asked for
  };
  std::vector<Target> targets;
  for (const auto& entry : Layout::Entries()) {
    // A pattern has no single name to create, so it is left out here and a concrete temporary name
    // is added after the loop.
    if (entry.kind == Layout::Kind::Pattern) continue;
    const std::string name(entry.name);
    if (entry.kind == Layout::Kind::Folder) {
      std::filesystem::create_directories(data.Path() / name);
      // A folder is tested through a file inside it, while the layout is asked about the top-level
      // name. That is why a target keeps the name and the path apart.
      std::ofstream(data.Path() / name / "inside.txt") << "private " << name;
      targets.push_back({name, "/" + name + "/inside.txt"});
    } else {
      std::ofstream(data.Path() / name) << "private " << name;
      targets.push_back({name, "/" + name});
    }
  }
  // Beside gives the start of the temporary name, and the twelve characters after it play the part
  // of the varying tail.
  const std::string temporary =
      Layout::Beside("page.html", Layout::kTemporaryMark) + "0123456789ab";
  std::ofstream(data.Path() / temporary) << "private " << temporary;
  targets.push_back({temporary, "/" + temporary});

  runtime.LoadScene("MainDashBoard");
  clock.RunFrames(1);
  ASSERT_NE(server::SimpleHTTPServer::Instance, nullptr);
  const std::string base =
      "http://127.0.0.1:" + std::to_string(server::SimpleHTTPServer::Instance->Port);
  for (const Target& target : targets) {
    SCOPED_TRACE(target.path);
    // A refusal by either reader is enough, because one server answers for both sets of rules.
    const bool refused = Layout::Refuses(Layout::Reader::Server, target.name) ||
                         Layout::Refuses(Layout::Reader::DesktopServer, target.name);
    const auto response = velmora::net::BlockingHttp::Get(base + target.path);
    if (refused) {
      EXPECT_TRUE(response.status == 403 || response.status == 404) << response.status;
      // Each planted file starts with this word, so its absence shows that no content came along
      // with the refusal.
      EXPECT_EQ(response.body.find("private"), std::string::npos);
    } else {
      EXPECT_EQ(response.status, 200);
      // Comparing the name as well proves that the right file was returned, not just some file
      // with status 200.
      EXPECT_EQ(response.body, "private " + target.name);
    }
  }
}

// Searches the loaded scenes by name, as more than one may be loaded at a time; null when the
// dashboard is not among them.
engine::Scene* DashboardScene(engine::Runtime& runtime) {
  for (size_t i = 0; i < runtime.SceneCount(); ++i) {
    if (runtime.SceneAt(i).Name() == "MainDashBoard") return &runtime.SceneAt(i);
  }
  return nullptr;
}

// The dashboard's view, wherever it lives; null when there is none.
velmora::webview::FakeWebView* DashboardView() {
  // A host that has no view yet also gives null, since a dynamic_cast of a null pointer is null.
  // The tests use this to poll until the dashboard has its view.
  return shell::PageHost::Instance ? dynamic_cast<velmora::webview::FakeWebView*>(
                                         shell::PageHost::Instance->webView.get())
                                   : nullptr;
}

TEST_F(ShellScenesTest, TheBrowserStartsUnderTheSplashOnTheBlankPageAndTheDashboardNavigatesIt) {
  Start(HeldBackendSettings(*backend));
  // Started with the splash, beside the version check, with the server it
  // needs already listening.
  auto* warm = runtime.FindFirstActive<velmora::webview::FakeWebView>();
  ASSERT_NE(warm, nullptr);
  EXPECT_TRUE(warm->Started());
  EXPECT_EQ(warm->InitialUrl(), WarmBrowser::kBlankPage);
  EXPECT_EQ(warm->FakePage().Url(), WarmBrowser::kBlankPage);
  EXPECT_FALSE(warm->Visible());
  // Without this mark the view would go away with the splash, before the dashboard could adopt it.
  EXPECT_TRUE(warm->Object().SurvivesSceneChanges());
  ASSERT_NE(server::SimpleHTTPServer::Instance, nullptr);
  const int port = server::SimpleHTTPServer::Instance->Port;
  // The blank page was given as the initial address and not as a navigation, so even after
  // initialising the list of loaded addresses stays empty. Whatever appears in it later comes from
  // the dashboard.
  warm->Initialize();
  EXPECT_TRUE(warm->FakePage().LoadedUrls().empty());

  runtime.LoadScene("MainDashBoard");
  // Polls for the view under a limit of 5.0 on the virtual clock, because the adoption need not
  // happen in the frame that loads the scene.
  ASSERT_TRUE(clock.RunUntil([] { return DashboardView() != nullptr; }, 5.0));
  // The same view and server: the dashboard only navigates.
  EXPECT_EQ(DashboardView(), warm);
  EXPECT_EQ(server::SimpleHTTPServer::Instance->Port, port);
  ASSERT_TRUE(clock.RunUntil([&] { return !warm->FakePage().LoadedUrls().empty(); }, 5.0));
  // Comparing the whole list also rules out a second navigation. The port in it is the one read
  // under the splash, so the page is served by the server that was already running.
  EXPECT_EQ(
      warm->FakePage().LoadedUrls(),
      (std::vector<std::string>{"http://127.0.0.1:" + std::to_string(port) + "/build/index.html"}));
  EXPECT_EQ(shell::PageHost::Instance->uri, warm->FakePage().LoadedUrls().front());
  // No second view of the dashboard's own.
  auto* dashboard = DashboardScene(runtime);
  ASSERT_NE(dashboard, nullptr);
  // The adopted view lives on an object outside this scene, so a root of this name would mean that
  // a second one had been built.
  EXPECT_EQ(dashboard->FindRoot("WebView"), nullptr);
}

// The blank page opens the audio output once it has loaded, so the
// bundle's page does not wait for the browser's audio to start; a view the
// dashboard took over before that is on its way to the bundle's page and is
// never given it.
struct AudioWarmUpCase {
  // Becomes the suffix of the generated test name, so it may hold only letters, digits and
  // underscores.
  const char* name;
  // Chooses which comes first: the browser's initialisation or the dashboard's takeover.
  bool initializedUnderTheSplash;
  // How often the warm-up script must have run by the end of the test; the type matches what
  // std::count returns.
  std::ptrdiff_t warmUps;
};

class AudioWarmUpTest : public ShellScenesTest,
                        public ::testing::WithParamInterface<AudioWarmUpCase> {};

TEST_P(AudioWarmUpTest, OnlyTheBlankPageWarmsTheAudioOutput) {
  const AudioWarmUpCase& c = GetParam();
  // Counts runs of exactly this script, so other scripts on the page do not disturb the result.
  const auto warmUps = [](velmora::webview::FakeWebView& view) {
    const auto& scripts = view.FakePage().Scripts();
    return std::count(scripts.begin(), scripts.end(), WarmBrowser::kAudioWarmUp);
  };
  Start(HeldBackendSettings(*backend));
  auto* warm = runtime.FindFirstActive<velmora::webview::FakeWebView>();
  ASSERT_NE(warm, nullptr);
  EXPECT_EQ(warmUps(*warm), 0);
  if (c.initializedUnderTheSplash) {
    warm->Initialize();
    EXPECT_EQ(warmUps(*warm), 0);  // its document is not there yet
    // The end of the load is what triggers the script: the count was 0 just after initialising and
    // the list holds exactly one entry now.
    warm->FakePage().FinishLoad();
    // Before the dashboard navigates, and nothing else.
    EXPECT_EQ(warm->FakePage().Scripts(), (std::vector<std::string>{WarmBrowser::kAudioWarmUp}));
    EXPECT_TRUE(warm->FakePage().LoadedUrls().empty());
  }
  runtime.LoadScene("MainDashBoard");
  ASSERT_TRUE(clock.RunUntil([] { return DashboardView() != nullptr; }, 5.0));
  EXPECT_EQ(DashboardView(), warm);
  if (c.initializedUnderTheSplash) {
    // Waits for the navigation, so the final count of 1 also shows that leaving the blank page
    // does not run the script again.
    ASSERT_TRUE(clock.RunUntil([&] { return !warm->FakePage().LoadedUrls().empty(); }, 5.0));
  } else {
    // This view cannot navigate yet as it has not initialised, so the takeover is recognised by
    // its object being active.
    ASSERT_TRUE(clock.RunUntil([&] { return warm->Object().ActiveInHierarchy(); }, 5.0));
    // Set to open the bundle's page once it has initialised.
    EXPECT_EQ(warm->InitialUrl(), shell::PageHost::Instance->uri);
    // The load that finishes here is that of the bundle's page, not the blank one, so the expected
    // count stays 0.
    warm->Initialize();
    warm->FakePage().FinishLoad();
  }
  EXPECT_EQ(warmUps(*warm), c.warmUps);
}

// The first case expects one warm-up and the second none; the generator at the end names each test
// after its case.
INSTANTIATE_TEST_SUITE_P(WarmBrowser, AudioWarmUpTest,
                         ::testing::Values(AudioWarmUpCase{"InitializedUnderTheSplash", true, 1},
                                           AudioWarmUpCase{"AdoptedBeforeItInitialized", false, 0}),
                         [](const ::testing::TestParamInfo<AudioWarmUpCase>& info) {
                           return info.param.name;
                         });

TEST_F(ShellScenesTest, AWarmBrowserThatEndedIsReplacedAndItsEndIsToldWhereItAlwaysWas) {
  Start(HeldBackendSettings(*backend));
  auto* warm = runtime.FindFirstActive<velmora::webview::FakeWebView>();
  ASSERT_NE(warm, nullptr);
  // The reference reads as false once the object is destroyed. The raw pointer would dangle at
  // that point, so the later check goes through the reference.
  engine::Ref<engine::ScreenObject> warmObject = &warm->Object();
  warm->ExitBrowser("killed");
  clock.RunFrames(2);
  // Under the splash the end is not told: the dashboard starts a browser.
  EXPECT_FALSE(runtime.QuitRequested());

  runtime.LoadScene("MainDashBoard");
  ASSERT_TRUE(clock.RunUntil([] { return DashboardView() != nullptr; }, 5.0));
  EXPECT_FALSE(warmObject);
  auto* own = DashboardView();
  ASSERT_NE(own, nullptr);
  // The replacement belongs to the dashboard's scene, unlike the warm view, which was marked to
  // outlive the splash.
  EXPECT_FALSE(own->Object().SurvivesSceneChanges());
  EXPECT_TRUE(own->Started());
  // From here on there is nothing left to replace the browser, so its end asks the runtime to quit
  // at once, without another frame.
  own->ExitBrowser("killed");
  EXPECT_TRUE(runtime.QuitRequested());
}

TEST_F(ShellScenesTest, TheAdoptedViewGoesWithItsDashboard) {
  Start(HeldBackendSettings(*backend));
  auto* warm = runtime.FindFirstActive<velmora::webview::FakeWebView>();
  ASSERT_NE(warm, nullptr);
  engine::Ref<engine::ScreenObject> warmObject = &warm->Object();
  warm->Initialize();
  runtime.LoadScene("MainDashBoard");
  ASSERT_TRUE(clock.RunUntil([] { return DashboardView() != nullptr; }, 5.0));
  // Still alive after the takeover, so the loss checked at the end comes from leaving the
  // dashboard and not from entering it.
  ASSERT_TRUE(warmObject);

  // A later dashboard starts a view of its own; the first one's goes with it.
  runtime.LoadScene("Splash");
  // The view was marked to survive scene changes when it was made, so its removal here shows that
  // adoption ties its life to the dashboard.
  clock.RunFrames(2);
  EXPECT_FALSE(warmObject);
}
}  // namespace
}  // namespace velmora::desktop
