/*
 * Drives the shell's real classes in a scratch data directory and checks what they leave on disk.
 * Perform picks a dashboard page, an update scene or a bare folder as the environment, puts the
 * files of an earlier run in place before those classes start, carries out the action and hands
 * the environment back. On the way it fills `marks` with values known only at run time, such as
 * ports, and for reading actions `observed`. The caller must keep the returned environment until
 * its checks are done, because it holds the directory and the objects working on it. ExpectContent
 * then judges one path.
 */
#include "contract/StoredFileActions.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "demo/DemoCommand.h"
#include "desktop/DataDirectory.h"
#include "desktop/DeepLinkSocket.h"
#include "desktop/ShellScenes.h"
#include "server/SimpleHTTPServer.h"
#include "storage/PreferenceStore.h"
#include "support/FileText.h"
#include "support/FrameLoop.h"
#include "support/LogCapture.h"
#include "support/ShellFixture.h"
#include "support/TestHttpServer.h"
#include "support/UpdateFixture.h"
#include "update/BundleInstaller.h"

namespace velmora::contract {

namespace engine = velmora::engine;
using testing::VersionsBody;
using velmora::testing::ReadFileText;
using velmora::testing::Reply;
using velmora::testing::RunFramesUntil;
using velmora::testing::TempDir;

// Marks are replaced one after another in key order, so a value put in for one mark is still
// searched for marks that sort after it. A mark must not be empty: it would match at every
// position and the loop would not end. With "{port}" standing for 4100, "{port}\n" becomes
// "4100\n".
std::string Replace(std::string text, const std::map<std::string, std::string>& marks) {
  for (const auto& [mark, value] : marks) {
    for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at)) {
      text.replace(at, mark.size(), value);
      // Steps over the inserted value, so a value that contains its own mark is not expanded again
      // without end.
      at += value.size();
    }
  }
  return text;
}

namespace {

// Only the content goes through `expand`; the path is used as written. A file that already exists
// is overwritten.
void Place(const fs::path& root, const std::vector<File>& files,
           const std::function<std::string(std::string)>& expand) {
  for (const File& file : files) {
    const fs::path path = root / file.path;
    // An ofstream does not create folders, so nested paths such as
    // ".bundle-update/staged/build/index.html" need their parents first.
    fs::create_directories(path.parent_path());
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before anything reads it.
    std::ofstream(path, std::ios::binary) << expand(file.content);
  }
}

// Built from the iterator range rather than a C string, so zero bytes inside the archive survive.
std::string ZipText(const std::vector<velmora::testing::ZipEntry>& entries) {
  const auto bytes = velmora::testing::BuildZip(entries);
  return {bytes.begin(), bytes.end()};
}

// The dashboard shell of tests/shell on the virtual clock, with a backend for
// game archives and the device's download folder beside the data directory.
class Dashboard final : public testing::ShellFixture, public Environment {
 public:
  // The order counts: the route and the marks come first, because placed files are expanded with
  // them, and the files come before OpenDashboard, so that the page opens on the state of an
  // earlier run.
  explicit Dashboard(const std::vector<File>& placed) {
    device.downloadFolder = scratch.Path() / "Download";
    backend.Route("/ludo.zip",
                  testing::Reply().Body(ZipText({{"index.html", "<title>ludo</title>"}})));
    marks = {{"{backend}", backend.Url("")},
             {"{origin}", Origin()},
             {"{downloads}", device.downloadFolder.string()}};
    Place(data.Path(), placed, [this](std::string text) { return Expand(text); });
    OpenDashboard();
    RunFor(0.5);
  }
  // gtest's Test leaves TestBody pure virtual, so an empty one is needed to construct the fixture
  // directly. gtest itself then calls neither SetUp nor TearDown, which is why the preparation
  // sits in the constructor.
  void TestBody() override {}
  fs::path Root() const override { return data.Path(); }

  // Drops the scripts recorded so far, so that afterwards FirstScript and LastScript see only what
  // followed this message. Then it steps frames until the game flow is idle; if that does not
  // happen, the expectation fails but the action carries on.
  void PostMessage(const std::string& type, const std::string& message) {
    page().ClearScripts();
    Post(type, message);
    EXPECT_TRUE(RunFramesUntil(clock, [&] { return !manager->GameFlow().IsBusy(); }));
  }
  // An empty result stands for no script at all, so a missing one shows up as a mismatch in the
  // row.
  std::string FirstScript() { return scripts().empty() ? "" : scripts().front(); }
  std::string LastScript() { return scripts().empty() ? "" : scripts().back(); }
  // Whether a sound the stored settings govern plays.
  std::string PlaySound() {
    // The count before is the baseline, so plays from the opening of the dashboard do not matter.
    const int before = click->PlayCount();
    ui::SoundManager::Instance->PlaySound(click, "", false);
    return click->PlayCount() > before ? "sound played" : "sound silent";
  }

  // Its address is known only once it runs, which is why the tables write "{backend}" instead.
  velmora::testing::TestHttpServer backend;
};

// The first scene of tests/update with its backend on the DevLocal address;
// the installed application is 1.5.
class FirstScene final : public testing::UpdateFixture, public Environment {
 public:
  // Places the files but does not start the application, so each action can set its routes first.
  // Contents are written literally here, without placeholders.
  explicit FirstScene(const std::vector<File>& placed) {
    Place(data.Path(), placed, [](std::string text) { return text; });
  }
  void TestBody() override {}
  fs::path Root() const override { return data.Path(); }

  // The backend offers the web bundle 1.5 (whose archive holds build/index.html)
  // and an older package; runs until the dashboard is loaded.
  void ProvisionBundle() {
    backend->Route("/bundle.zip",
                   testing::Reply().Body(ZipText({{"build/index.html", "bundle page"}})));
    backend->Route("/api/v1/versions",
                   testing::Reply().Body(VersionsBody("1.0", "1.5", backend->Url("/bundle.zip"))));
    // Started only after both routes are set, since the versions and the archive are asked for
    // from here on.
    StartApp();
    EXPECT_TRUE(RunUntil([&] { return dashboardLoads > 0; }));
  }
  // Judged by the requests the backend saw, so it means something only after ProvisionBundle. With
  // 1.5 on offer, a stored 1.5 gives "bundle kept" and a stored 1.4 gives "bundle downloaded".
  std::string BundleDecision() const {
    return RequestsFor("/bundle.zip") > 0 ? "bundle downloaded" : "bundle kept";
  }
  // The backend offers package 2.0; the update button downloads it.
  void DownloadPackage() {
    backend->Route("/app.apk", testing::Reply().Body("package"));
    backend->Route("/api/v1/versions",
                   testing::Reply().Body(VersionsBody("2.0", "1.0", "", backend->Url("/app.apk"))));
    StartApp();
    // A failed ASSERT leaves this method at once, so the button is not clicked on a panel that
    // never appeared. Perform still returns the scene.
    ASSERT_TRUE(RunUntil([&] { return screens.updatePanel->ActiveSelf(); }));
    clock.RunFrames(1);
    ASSERT_TRUE(screens.updateButton->Click());
    // The recorded startActivity call serves as the sign that the package has been fetched and
    // handed to the device.
    EXPECT_TRUE(RunUntil([&] { return !device.CallsNamed("startActivity").empty(); }));
  }
};

// A bare data directory; whatever the action needs is kept alive in `keep`.
class Folder final : public Environment {
 public:
  // No marks are set yet at this point, so placeholders in `placed` stay as they are. An action
  // that needs them expanded sets its marks and calls Place afterwards, as the desktop ones do.
  explicit Folder(const std::vector<File>& placed) {
    Place(dir_.Path(), placed, [this](std::string text) { return Expand(text); });
  }
  fs::path Root() const override { return dir_.Path(); }
  // A shared_ptr<void> remembers how to destroy the object it was made from, so unrelated types
  // can be held together.
  std::vector<std::shared_ptr<void>> keep;

 private:
  velmora::testing::LogCapture log_;
  testing::TempDir dir_;
};

// The desktop's dashboard scene (tests/app's layout) with a web view that,
// like the browser, creates the profile folder it is given.
struct DesktopDashboard {
  // SetCurrent returns the services it replaces, which the destructor puts back. The initializers
  // run in member order, so the recording device is current before the runtime is built.
  explicit DesktopDashboard(const fs::path& data)
      : previous(velmora::device::DeviceServices::SetCurrent(&device)), runtime(data) {
    auto context = std::make_shared<desktop::ShellScenes::Context>();
    context->settings = core::ShellSettings::FromBuild();
    context->makeWebView = [](engine::ScreenObject& object,
                              const fs::path& profile) -> velmora::webview::WebView& {
      fs::create_directories(profile);
      return object.AddComponent<velmora::webview::FakeWebView>();
    };
    desktop::ShellScenes::Register(runtime, context);
    runtime.LoadScene("MainDashBoard");
    clock.RunFrames(1);
  }
  ~DesktopDashboard() { velmora::device::DeviceServices::SetCurrent(previous); }
  // Gives -1 when no server exists, so a server that failed to start cannot be mistaken for one on
  // the wanted port.
  int Port() const {
    return server::SimpleHTTPServer::Instance ? server::SimpleHTTPServer::Instance->Port : -1;
  }

  // The declaration order is needed: `device` must exist before its address is registered through
  // `previous`, and `clock` refers to `runtime`.
  velmora::device::RecordingDevice device;
  velmora::device::DeviceServices* previous;
  engine::Runtime runtime;
  engine::VirtualClock clock{runtime};
};

// A loopback port nobody holds at the moment.
int FreePort() {
  // The probe ends with this function and gives the port back, so nothing reserves the number for
  // the caller.
  velmora::testing::TestHttpServer probe;
  return probe.Port();
}

// Whether something holds the loopback port now.
bool Held(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  // Any failure to bind counts as held. The socket never listens and is closed right after, so the
  // check does not keep the port itself.
  const bool held = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0;
  ::close(fd);
  return held;
}

}  // namespace

// Checks in here use EXPECT, because a failing ASSERT returns without a value and so only fits
// void functions.
std::unique_ptr<Environment> Perform(Action action, const std::string& input,
                                     const std::vector<File>& placed) {
  switch (action) {
    case Action::DataDirectoryPrepared: {
      auto folder = std::make_unique<Folder>(placed);
      const char* old = std::getenv("XDG_DATA_HOME");
      // Copied because setenv may invalidate the pointer from getenv. The optional keeps an unset
      // variable apart from an empty one.
      const std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
      ::setenv("XDG_DATA_HOME", folder->Root().c_str(), 1);
      fs::path directory = desktop::DataDirectory::Default();
      EXPECT_EQ(desktop::DataDirectory::Prepare(directory), "");
      // The environment belongs to the whole process, so the old state is put back before later
      // rows run.
      saved ? ::setenv("XDG_DATA_HOME", saved->c_str(), 1) : ::unsetenv("XDG_DATA_HOME");
      return folder;
    }
    case Action::PagePostsSession:
    case Action::PageLogsOut: {
      auto shell = std::make_unique<Dashboard>(placed);
      shell->PostMessage("UpdateObject", input);
      // A session is posted first, since otherwise the file would be absent even if logging out
      // did nothing.
      if (action == Action::PageLogsOut) shell->PostMessage("Logout", "");
      return shell;
    }
    case Action::GameDownloaded: {
      auto shell = std::make_unique<Dashboard>(placed);
      // The message carries the archive's address as "{backend}/ludo.zip", which must be expanded
      // before the page posts it.
      shell->PostMessage("DownloadGame", shell->Expand(input));
      return shell;
    }
    case Action::ImageSaved: {
      auto shell = std::make_unique<Dashboard>(placed);
      shell->PostMessage("UpdateDownloadUri", input);
      return shell;
    }
    case Action::BundleProvisioned: {
      auto scene = std::make_unique<FirstScene>(placed);
      scene->ProvisionBundle();
      return scene;
    }
    case Action::PackageDownloaded: {
      auto scene = std::make_unique<FirstScene>(placed);
      scene->DownloadPackage();
      return scene;
    }
    case Action::BundleStaged:
    case Action::BundleCommitted:
    case Action::BundleInstalled: {
      auto folder = std::make_unique<Folder>(placed);
      folder->keep.push_back(std::make_shared<engine::Runtime>(folder->Root()));
      const fs::path archive = folder->Root() / "incoming.zip";
      std::ofstream(archive, std::ios::binary) << ZipText({{"build/index.html", "staged page"}});
      update::BundleInstaller installer(folder->Root());
      // Returning false stops the installer after that step. For BundleStaged the staged files
      // therefore stay in ".bundle-update" without a commit; for BundleCommitted the commit is
      // there as well.
      installer.afterStep = [action](update::BundleInstaller::Step step) {
        if (action == Action::BundleStaged) return step != update::BundleInstaller::Step::Staged;
        if (action == Action::BundleCommitted)
          return step != update::BundleInstaller::Step::Committed;
        return true;
      };
      // The result is not checked, because two of the three actions stop the install on purpose.
      installer.Install(archive, input);
      return folder;
    }
    case Action::BundleReplaced:
    case Action::BundleRolledBack: {
      // Ignores `placed` and begins from bundle 1.0, so there is something to keep: installing 2.0
      // moves "old page" to the previous bundle, and a rollback brings it back.
      auto folder = std::make_unique<Folder>(
          std::vector<File>{{"build/index.html", "old page"}, {"HTML_VERSION.json", "1.0"}});
      folder->keep.push_back(std::make_shared<engine::Runtime>(folder->Root()));
      const fs::path archive = folder->Root() / "incoming.zip";
      std::ofstream(archive, std::ios::binary) << ZipText({{"build/index.html", "new page"}});
      update::BundleInstaller installer(folder->Root());
      // Must be set before Install, as the rows expect this address in the previous bundle's
      // record and, after a rollback, in the rejected one.
      installer.source = kReplacingUrl;
      EXPECT_TRUE(installer.Install(archive, input).Ok());
      if (action == Action::BundleRolledBack) {
        EXPECT_TRUE(installer.Rollback().Ok());
      }
      return folder;
    }
    case Action::DataDirectoryLocked: {
      auto folder = std::make_unique<Folder>(placed);
      auto lock = std::make_shared<desktop::DataDirectory>();
      std::string error;
      EXPECT_EQ(lock->Lock(folder->Root(), error), desktop::DataDirectory::LockResult::Locked)
          << error;
      // Held by the environment, so the data directory is still locked when the row reads the lock
      // file.
      folder->keep.push_back(lock);
      folder->marks["{pid}"] = std::to_string(::getpid());
      return folder;
    }
    case Action::LinksListened: {
      auto folder = std::make_unique<Folder>(placed);
      auto socket = std::make_shared<velmora::device::DeepLinkSocket>([](const std::string&) {});
      EXPECT_EQ(socket->Listen(folder->Root()), "");
      folder->keep.push_back(socket);
      return folder;
    }
    case Action::DesktopDashboardStarted:
    case Action::DesktopPortChosen: {
      // The last run's port is free when probed and freed for the shell:
      // another process may take it meanwhile, and the shell then rightly
      // chooses another. Only then is it tried again, on another port.
      constexpr int kAttempts = 5;
      for (int attempt = 1;; ++attempt) {
        // Each attempt gets a new directory, so nothing written by the one before can influence
        // the port.
        auto folder = std::make_unique<Folder>(std::vector<File>{});
        const int wanted = FreePort();
        // Set before Place, so that a "server.port" holding "{port}\n" is written with the wanted
        // number.
        folder->marks["{port}"] = std::to_string(wanted);
        Place(folder->Root(), placed, [&](std::string text) { return folder->Expand(text); });
        auto dashboard = std::make_shared<DesktopDashboard>(folder->Root());
        const int port = dashboard->Port();
        if (action == Action::DesktopPortChosen) {
          // "{port}" keeps the wanted number here, so the row's "server on {port}" compares the
          // wanted port with the actual one. The other action replaces the mark with the actual
          // port, which the file must contain.
          folder->observed = "server on " + std::to_string(port);
        } else {
          folder->marks["{port}"] = std::to_string(port);
        }
        folder->keep.push_back(dashboard);
        // Tries again only if the server is elsewhere and the wanted port is held. A different
        // port while the wanted one is free is a real failure, so it is returned for the row to
        // report.
        if (action == Action::DesktopDashboardStarted || port == wanted || attempt == kAttempts ||
            !Held(wanted)) {
          return folder;
        }
      }
    }
    case Action::DemoStarted: {
      auto folder = std::make_unique<Folder>(placed);
      CLI::App app;
      demo::DemoCommand demo;
      demo.Register(app);
      // Both strings need names, because argv keeps only pointers into them until parsing is done.
      const std::string data = folder->Root().string();
      const std::string browser = (folder->Root() / "no-browser").string();
      const char* argv[] = {"velmora-shell", "demo",          "--data-dir", data.c_str(),
                            "--headless",    "--interactive", "--browser",  browser.c_str()};
      app.parse(static_cast<int>(std::size(argv)), argv);
      EXPECT_EQ(demo.Run(), 1);  // no browser
      return folder;
    }
    case Action::DashboardOpened: {
      auto shell = std::make_unique<Dashboard>(placed);
      // No message has been posted, so the scripts still include those from the opening of the
      // page.
      shell->observed = shell->FirstScript();
      return shell;
    }
    case Action::GameChecked: {
      auto shell = std::make_unique<Dashboard>(placed);
      shell->PostMessage("CheckAvailability", input);
      shell->observed = shell->LastScript();
      return shell;
    }
    case Action::SoundPlayed: {
      auto shell = std::make_unique<Dashboard>(placed);
      shell->observed = shell->PlaySound();
      return shell;
    }
    case Action::BundleDecided: {
      auto scene = std::make_unique<FirstScene>(placed);
      scene->ProvisionBundle();
      scene->observed = scene->BundleDecision();
      return scene;
    }
    case Action::BundleRecovered: {
      auto folder = std::make_unique<Folder>(placed);
      // PreferenceStore's static calls take no path, so a runtime on this directory has to exist
      // before they are used.
      folder->keep.push_back(std::make_shared<engine::Runtime>(folder->Root()));
      EXPECT_TRUE(update::BundleInstaller(folder->Root()).Recover());
      // Puts page, version and leftovers into one text, so a recovery that installs the page but
      // leaves its working folder behind still mismatches.
      folder->observed = ReadFileText(folder->Root() / "build/index.html") + ", version " +
                         storage::PreferenceStore::GetHtmlVersion() +
                         (fs::exists(folder->Root() / ".bundle-update") ? ", work left" : "");
      return folder;
    }
    case Action::PreferenceRead: {
      auto folder = std::make_unique<Folder>(placed);
      folder->keep.push_back(std::make_shared<engine::Runtime>(folder->Root()));
      // Called for its effect on leftover temporary files; the data itself is not needed.
      storage::PreferenceStore::GetLoggedInData();
      folder->observed = fs::exists(folder->Root() / input) ? "still there" : "removed";
      return folder;
    }
  }
  // Reached only by a value outside the enum, since each case returns. Leaving out a default label
  // lets compilers warn about an action without a case.
  return nullptr;
}

void ExpectContent(const fs::path& path, const std::string& expected) {
  std::error_code ec;
  // Does not follow symbolic links, so a link in place of a file or folder fails the kind checks,
  // and even a dangling one counts as present. With `ec`, a missing path gives a status instead of
  // an exception.
  const auto status = fs::symlink_status(path, ec);
  if (expected == kAbsent) {
    EXPECT_FALSE(fs::exists(status)) << path;
  } else if (expected == kDirectory) {
    EXPECT_TRUE(fs::is_directory(status)) << path;
  } else if (expected == kSocket) {
    EXPECT_TRUE(fs::is_socket(status)) << path;
  } else if (expected == kAnyFile) {
    EXPECT_TRUE(fs::is_regular_file(status)) << path;
  } else if (expected.starts_with(kLike)) {
    ASSERT_TRUE(fs::is_regular_file(status)) << path;
    const std::string text = ReadFileText(path);
    // The part after "<like>" must match the whole text, not just a piece of it. A dot does not
    // match line ends in this syntax, so patterns spanning lines use [\s\S].
    EXPECT_TRUE(std::regex_match(text, std::regex(expected.substr(std::string(kLike).size()))))
        << path << ":\n"
        << text;
  } else {
    // Stops here if there is no regular file, so the text is not read from a missing one.
    ASSERT_TRUE(fs::is_regular_file(status)) << path;
    EXPECT_EQ(ReadFileText(path), expected) << path;
  }
}

}  // namespace velmora::contract
