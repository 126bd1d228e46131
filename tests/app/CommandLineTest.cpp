/*
 * Tests how command line options are layered over the build's settings, and how the data directory
 * is prepared, locked and located. The option tests go through Parse, which builds a fresh CLI11
 * app for each call and returns the merged options; Build supplies known settings to go
 * underneath. The directory tests work on real folders, and the one for the default location
 * changes the process environment and puts it back.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <CLI/CLI.hpp>
#include <fstream>

#include "app/RunCommand.h"
#include "desktop/DataDirectory.h"
#include "support/TempDir.h"

namespace velmora::app {
namespace {

using velmora::testing::TempDir;

// Parses `args` (without the program name) as main does.
desktop::ShellOptions Parse(const core::ShellSettings& build, std::vector<std::string> args) {
  CLI::App app{"test", "velmora-shell"};
  RunCommand run(build);
  run.Register(app);
  app.add_subcommand("serve");
  std::vector<const char*> argv{"velmora-shell"};
  for (const auto& a : args) argv.push_back(a.c_str());
  auto full = RunCommand::WithDefaultSubcommand(static_cast<int>(argv.size()), argv.data(),
                                                {"serve", "open-link"});
  // CLI11 takes a vector of arguments in reverse order and without the program name.
  // {velmora-shell, run, --debug} becomes {--debug, run, velmora-shell}, and pop_back then drops
  // the name.
  std::reverse(full.begin(), full.end());
  full.pop_back();
  app.parse(full);
  EXPECT_TRUE(run.Chosen());
  return run.Options();
}

core::ShellSettings Build(std::string environment) {
  core::ShellSettings build = core::ShellSettings::FromBuild();
  build.environment = std::move(environment);
  // The two hosts differ, so a test can see which of them --host replaced and that the other
  // stayed.
  build.devLocalHost = "10.0.0.1";
  build.productionHost = "api.build.example";
  build.isDebug = false;
  build.loadIsDirect = true;
  build.attributionAppId = "app-id";
  build.appVersion = "1.0";
  return build;
}

TEST(RunCommandTest, TheBuildSettingsAreTheDefaults) {
  auto options = Parse(Build("Production"), {});
  EXPECT_EQ(options.settings.environment, "Production");
  EXPECT_EQ(options.settings.productionHost, "api.build.example");
  EXPECT_TRUE(options.settings.loadIsDirect);
  EXPECT_EQ(options.settings.attributionAppId, "app-id");
  EXPECT_FALSE(options.settings.isDebug);
  EXPECT_FALSE(options.headless);
  EXPECT_TRUE(options.dataDirectory.empty());
}

TEST(RunCommandTest, OptionsOverrideTheBuildAndTheHostGoesToTheSelectedEnvironment) {
  auto options =
      Parse(Build("DevLocal"),
            {"run", "--environment", "Production", "--host", "127.9.8.7", "--debug",
             "--app-version", "2.5", "--deep-link", "velmora://x?AddCash=1", "--headless",
             "--browser", "/opt/chromium", "--screenshot", "page.png", "--data-dir", "/tmp/d"});
  // The build selects DevLocal, yet the host lands in productionHost: it follows the environment
  // given on the command line, and devLocalHost keeps the build's value.
  EXPECT_EQ(options.settings.environment, "Production");
  EXPECT_EQ(options.settings.productionHost, "127.9.8.7");
  EXPECT_EQ(options.settings.devLocalHost, "10.0.0.1");
  EXPECT_TRUE(options.settings.isDebug);
  EXPECT_EQ(options.settings.appVersion, "2.5");
  EXPECT_EQ(options.deepLink, "velmora://x?AddCash=1");
  EXPECT_TRUE(options.headless);
  EXPECT_EQ(options.browser, "/opt/chromium");
  EXPECT_EQ(options.screenshot, "page.png");
  EXPECT_EQ(options.dataDirectory, "/tmp/d");

  // Without "run", options alone run the shell.
  auto staging = Parse(Build("DevLocal"), {"--environment", "Staging", "--host", "stage.lan"});
  EXPECT_EQ(staging.settings.stagingHost, "stage.lan");
  EXPECT_EQ(staging.settings.devLocalHost, "10.0.0.1");
}

TEST(RunCommandTest, TheWindowSizeSetsBothSidesAndUnsetOptionsKeepTheLayersBeneath) {
  auto sized = Parse(Build("Staging"), {"--window-size", "1280x720"});
  EXPECT_EQ(sized.settings.windowWidth, 1280);
  EXPECT_EQ(sized.settings.windowHeight, 720);
  EXPECT_EQ(sized.settings.environment, "Staging");
  EXPECT_FALSE(sized.settings.isDebug);
  auto unsized = Parse(Build("Staging"), {"--debug"});
  // Build does not touch the window size, so 360 by 640 comes from the layer beneath it.
  EXPECT_EQ(unsized.settings.windowWidth, 360);
  EXPECT_EQ(unsized.settings.windowHeight, 640);
}

TEST(RunCommandTest, BadValuesAreUsageErrors) {
  const std::vector<std::vector<std::string>> cases = {
      {"--environment", "Live"},
      {"--host", "https://x.example"},
      {"--host", "x.example:443"},
      {"--host", "x/y"},
      {"--app-version", "one"},
      {"--app-version", "1.2.3"},
      {"--nonsense"},
      {"--window-size", "199x640"},
      {"--window-size", "360x"},
  };
  for (const auto& args : cases) {
    // CLI::ParseError is the base of CLI11's parse errors, so a rejected value and an unknown
    // option both satisfy it. The message names only the option, so rows that share one look alike
    // when they fail.
    EXPECT_THROW(Parse(Build("DevLocal"), args), CLI::ParseError) << args[0];
  }
}

TEST(RunCommandTest, TheDefaultSubcommandIsRunUnlessAnotherOrHelpIsNamed) {
  struct Case {
    std::vector<const char*> argv;
    std::vector<std::string> expected;
  };
  // "run" is inserted when nothing follows the program name, or when an option other than --help
  // or --version does. A first word is left alone even if it names no subcommand, so "frob"
  // reaches the parser as typed.
  const std::vector<Case> cases = {
      {{"vs"}, {"vs", "run"}},
      {{"vs", "--data-dir", "d"}, {"vs", "run", "--data-dir", "d"}},
      {{"vs", "run", "--debug"}, {"vs", "run", "--debug"}},
      {{"vs", "serve", "d"}, {"vs", "serve", "d"}},
      {{"vs", "open-link", "u"}, {"vs", "open-link", "u"}},
      {{"vs", "--help"}, {"vs", "--help"}},
      {{"vs", "--version"}, {"vs", "--version"}},
      {{"vs", "frob"}, {"vs", "frob"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RunCommand::WithDefaultSubcommand(static_cast<int>(c.argv.size()), c.argv.data(),
                                                {"serve", "open-link"}),
              c.expected);
  }
}

TEST(DataDirectoryTest, PrepareCreatesPrivateLevelsAndRefusesWhatIsNoDirectory) {
  TempDir dir;
  // The empty last component gives the path a closing slash. Prepare changes its argument: the
  // slash is gone in the comparison below.
  std::filesystem::path path = dir.Path() / "a" / "b" / "shell" / "";
  ASSERT_EQ(desktop::DataDirectory::Prepare(path), "");
  EXPECT_EQ(path, dir.Path() / "a" / "b" / "shell");
  struct stat info {};
  // The first created level and the last are both checked, since private access has to hold for
  // the parents too. The mask drops the file type bits.
  ASSERT_EQ(stat((dir.Path() / "a").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);

  std::ofstream(dir.Path() / "file") << "x";
  std::filesystem::path file = dir.Path() / "file";
  EXPECT_EQ(desktop::DataDirectory::Prepare(file), "it is not a directory");
  // A parent that is a regular file cannot hold a folder; only the presence of an error is
  // required here, not its wording.
  std::filesystem::path under = dir.Path() / "file" / "sub";
  EXPECT_NE(desktop::DataDirectory::Prepare(under), "");
}

TEST(DataDirectoryTest, OnlyOneHolderOfTheLockAtATime) {
  TempDir dir;
  std::string error;
  desktop::DataDirectory first;
  ASSERT_EQ(first.Lock(dir.Path(), error), desktop::DataDirectory::LockResult::Locked) << error;
  {
    // Both holders live in one process, so the lock has to conflict between two objects and not
    // just between two processes.
    desktop::DataDirectory second;
    EXPECT_EQ(second.Lock(dir.Path(), error), desktop::DataDirectory::LockResult::InUse);
  }
  first.Unlock();
  desktop::DataDirectory third;
  EXPECT_EQ(third.Lock(dir.Path(), error), desktop::DataDirectory::LockResult::Locked) << error;
}

TEST(DataDirectoryTest, TheDefaultFollowsTheUsersDataHome) {
  const char* savedXdg = std::getenv("XDG_DATA_HOME");
  // Copied because setenv may invalidate the pointer from getenv. The null check at the end still
  // tells an unset variable from an empty one.
  const std::string xdg = savedXdg != nullptr ? savedXdg : "";
  setenv("XDG_DATA_HOME", "/srv/data", 1);
  EXPECT_EQ(desktop::DataDirectory::Default(), "/srv/data/velmora-shell");
  // The XDG rules accept only absolute paths, so a relative one falls back to the folder under
  // HOME.
  setenv("XDG_DATA_HOME", "relative/ignored", 1);
  const char* home = std::getenv("HOME");
  if (home != nullptr && *home != '\0') {
    EXPECT_EQ(desktop::DataDirectory::Default(),
              std::filesystem::path(home) / ".local" / "share" / "velmora-shell");
  }
  if (savedXdg != nullptr) {
    setenv("XDG_DATA_HOME", xdg.c_str(), 1);
  } else {
    unsetenv("XDG_DATA_HOME");
  }
}

}  // namespace
}  // namespace velmora::app
