#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "desktop/SettingsLayers.h"
#include "support/FileText.h"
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

// A config folder holding `text` as the shell's settings file.
fs::path WriteSettings(const fs::path& config, const std::string& text) {
  // An output stream does not create missing folders, so without this the write would fail
  // silently and the shell would find no file.
  fs::create_directories(config / "velmora-shell");
  // The stream is a temporary that closes at the end of this statement, so the text is on disk
  // before a caller starts the shell.
  std::ofstream(config / "velmora-shell" / "settings.json") << text;
  return config / "velmora-shell" / "settings.json";
}

TEST(SettingsCommandTest, PrintsEachValueInForceAndWhereItCameFrom) {
  TempDir dir;
  // The file competes on purpose: its windowWidth 800 loses to 1024 from the command line, its
  // debug true loses to VELMORA_IS_DEBUG=0, and stagingHost, set nowhere else, comes through.
  const fs::path file =
      WriteSettings(dir.Path() / "config", R"({"windowWidth": 800, "stagingHost": "stage.file",
                                              "debug": true})");
  ShellProcess shell({"settings", "--window-size", "1024x768", "--environment", "Staging"},
                     dir.Path(),
                     {{"XDG_CONFIG_HOME", (dir.Path() / "config").string()},
                      {"VELMORA_IS_DEBUG", "0"},
                      {"VELMORA_DEV_PAGE_HOST", "pages.lan"}});
  ASSERT_EQ(shell.WaitForExit(), 0) << shell.Err();
  const std::string out = shell.Out();
  EXPECT_EQ(out.find("Settings file: " + file.string() + "\n"), 0u) << out;
  // The padding is part of the check: the name fills 17 columns and the value 21, so a change of
  // column width fails here too.
  for (const std::string& line : std::vector<std::string>{
           "environment      Staging              command line\n",
           "stagingHost      stage.file           file (" + file.string() + ")\n",
           "debug            false                environment (VELMORA_IS_DEBUG)\n",
           "windowWidth      1024                 command line\n",
           "windowHeight     768                  command line\n",
           "devPageHost      pages.lan            environment (VELMORA_DEV_PAGE_HOST)\n",
       }) {
    EXPECT_NE(out.find(line), std::string::npos) << line << out;
  }
  // The leading newline ties the name to the start of a line. The value is left open, since it
  // belongs to the build.
  EXPECT_NE(out.find("\ndevLiveHost "), std::string::npos);
  EXPECT_NE(out.find(" build\n"), std::string::npos);
  EXPECT_EQ(shell.Err(), "");
}

TEST(SettingsCommandTest, ARefusedSettingEndsRunAndSettingsWithOneLineAndStatusOne) {
  TempDir dir;
  const fs::path config = dir.Path() / "config";
  const std::string file = (config / "velmora-shell" / "settings.json").string();
  struct Case {
    std::string settings;  // "" = no file
    std::map<std::string, std::string> environment;
    std::string line;
  };
  const std::vector<Case> cases = {
      {R"({"debug": true, "colour": "blue"})",
       {},
       "velmora-shell: the settings file " + file +
           " has an unknown key \"colour\"; the keys are environment, devLocalHost, devLiveHost, "
           "stagingHost, productionHost, debug, windowWidth, windowHeight, loadIsDirect, "
           "devPageHost\n"},
      {"{\"debug\": tru",
       {},
       "velmora-shell: the settings file " + file + " is not a JSON object\n"},
      {"",
       {{"VELMORA_ENVIRONMENT", "Live"}},
       "velmora-shell: VELMORA_ENVIRONMENT must be DevLocal, DevLive, Staging or Production, not "
       "\"Live\"\n"},
  };
  for (const auto& c : cases) {
    // Each case starts without a config folder; otherwise the broken JSON of the second case would
    // still be there for the third, which needs no file at all.
    fs::remove_all(config);
    if (!c.settings.empty()) WriteSettings(config, c.settings);
    auto environment = c.environment;
    environment["XDG_CONFIG_HOME"] = config.string();
    // The settings command and an ordinary run must refuse alike. Only the second is given the
    // data folder, whose absence is checked after both.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"settings"},
          std::vector<std::string>{"--data-dir", (dir.Path() / "data").string()}}) {
      ShellProcess shell(args, dir.Path(), environment);
      EXPECT_EQ(shell.WaitForExit(), 1) << args[0];
      // The whole error text is compared, so a second line or a log message would fail the test.
      EXPECT_EQ(shell.Err(), c.line);
      EXPECT_EQ(shell.Out(), "");
    }
    // Refused before anything is made.
    EXPECT_FALSE(fs::exists(dir.Path() / "data"));
  }
}

TEST(SettingsCommandTest, AMissingFileIsSaidAndEveryValueIsTheBuilds) {
  TempDir dir;
  ShellProcess shell({"settings"}, dir.Path(), {{"XDG_CONFIG_HOME", dir.String()}});
  ASSERT_EQ(shell.WaitForExit(), 0) << shell.Err();
  const std::string out = shell.Out();
  EXPECT_EQ(out.find("Settings file: " + (dir.Path() / "velmora-shell/settings.json").string() +
                     " (not found)\n"),
            0u)
      << out;
  // Every key's line ends with "build", and there is one line per key.
  std::istringstream lines(out);
  std::string line;
  // Drops the "Settings file:" line, so that the loop counts only lines that stand for keys.
  std::getline(lines, line);
  std::size_t keys = 0;
  while (std::getline(lines, line)) {
    ++keys;
    EXPECT_TRUE(line.ends_with(" build")) << line;
  }
  // The expected count comes from the key list itself, so a key added there but not printed is
  // caught.
  EXPECT_EQ(keys, desktop::SettingsLayers::Keys().size());
}

TEST(SettingsCommandTest, ABadWindowSizeOnTheCommandLineIsAUsageError) {
  TempDir dir;
  // "10x10" has the right form and is refused for its numbers; the others have a part too few, a
  // part too many, or no numbers.
  for (const char* size : {"10x10", "360", "360x640x2", "wide"}) {
    ShellProcess shell({"settings", "--window-size", size}, dir.Path(),
                       {{"XDG_CONFIG_HOME", dir.String()}});
    // Status 2 marks a usage error, distinct from the 1 given for a refused file or environment
    // value.
    EXPECT_EQ(shell.WaitForExit(), 2) << size;
    EXPECT_NE(shell.Err().find("--window-size"), std::string::npos) << shell.Err();
  }
}

TEST(SettingsCommandTest, TheWindowSizeInForceReachesTheBrowserThatRunStarts) {
  struct Case {
    std::string settings;  // "" = no file
    std::map<std::string, std::string> environment;
    std::vector<std::string> options;
    std::string expected;
  };
  // Width and height are merged separately: in the second case 800 from the environment replaces
  // the file's 480 while the file's 900 stays, giving 800,900. In the third the command line
  // replaces both.
  const std::vector<Case> cases = {
      {"", {}, {}, "--window-size=360,640"},
      {R"({"windowWidth": 480, "windowHeight": 900})",
       {{"VELMORA_WINDOW_WIDTH", "800"}},
       {},
       "--window-size=800,900"},
      {R"({"windowWidth": 480})",
       {{"VELMORA_WINDOW_WIDTH", "800"}},
       {"--window-size", "1024x768"},
       "--window-size=1024,768"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    TempDir dir;
    auto backend = TestHttpServer::OnOwnLoopbackAddress(4008);
    // The apkVersionCode equals the --app-version passed below, so the run goes on to the browser
    // instead of stopping at an update question.
    backend->Route(
        "/api/v1/versions",
        Reply().Body(R"({"errorCode":0,"success":true,"message":"ok","responsePacket":)"
                     R"({"versionCode":"0","apkVersionCode":"1.0","newApkUrl":"","newZipUrl":"",)"
                     R"("host":"h"}})"));
    // Records what it was started with, then ends (so does the shell).
    const fs::path browser = dir.Path() / "fake-chromium";
    // The script writes its arguments one per line to "args" in its own folder, which it finds
    // from $0 and not from the working directory.
    std::ofstream(browser) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$(dirname \"$0\")/args\"\n";
    fs::permissions(browser, fs::perms::owner_all);
    if (!c.settings.empty()) WriteSettings(dir.Path() / "config", c.settings);
    auto environment = c.environment;
    environment["XDG_CONFIG_HOME"] = (dir.Path() / "config").string();
    std::vector<std::string> args{"--data-dir", (dir.Path() / "data").string(),
                                  "--host",     backend->Address(),
                                  "--browser",  browser.string(),
                                  "--headless", "--app-version",
                                  "1.0"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    ShellProcess shell(args, dir.Path(), environment);
    EXPECT_EQ(shell.WaitForExit(), 1) << shell.Err();  // the browser ended
    const std::string started = velmora::testing::ReadFileText(dir.Path() / "args");
    // The newlines on both sides demand a whole argument, so 800,900 would not match 800,9000.
    EXPECT_NE(started.find("\n" + c.expected + "\n"), std::string::npos) << started;
  }
}

}  // namespace
}  // namespace velmora::app
