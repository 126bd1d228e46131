/*
 * Starts the shell as a child process and checks how it ends when the outcome is settled without a
 * working browser: usage errors, help texts, refusals to start, and the rule of one shell per data
 * directory. Each check gives ShellProcess its arguments and an output directory, waits for the
 * exit, then compares the exit code and often the captured text. Exit codes carry the meaning: 2
 * for a usage error, 1 for a failed start or an unreachable shell, 0 for success, and 128 plus the
 * signal number for a shell stopped by a signal.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "support/ShellProcess.h"
#include "support/TempDir.h"

namespace velmora::app {
namespace {

using velmora::testing::ShellProcess;
using velmora::testing::TempDir;
namespace fs = std::filesystem;

// A stand-in browser for the checks made before any browser is started.
fs::path FakeBrowser(const fs::path& dir) {
  auto path = dir / "fake-chromium";
  // The stream is a temporary, so the script is written out and closed when this statement ends.
  // Linux refuses to execute a file that is still open for writing.
  std::ofstream(path) << "#!/bin/sh\nexit 0\n";
  // A newly created file has no execute permission, and a browser that cannot be run is itself a
  // start error, which would hide the error a case is after.
  fs::permissions(path, fs::perms::owner_all);
  return path;
}

TEST(ShellStartTest, UsageErrorsExitTwoAndHelpExitsZero) {
  TempDir dir;
  // In order: an unknown option, an unknown command, a refused environment value, a host given
  // with a scheme, and two commands without their required argument.
  const std::vector<std::vector<std::string>> usage = {
      {"--no-such-option"},          {"frobnicate"}, {"run", "--environment", "Live"},
      {"run", "--host", "http://x"}, {"open-link"},  {"serve"},
  };
  for (const auto& args : usage) {
    ShellProcess shell(args, dir.Path());
    EXPECT_EQ(shell.WaitForExit(), 2) << args[0];
  }
  // The options of run must show up even when no command is named, because the shell can be
  // started without the word run.
  for (const auto& args : std::vector<std::vector<std::string>>{{"--help"}, {"run", "--help"}}) {
    ShellProcess shell(args, dir.Path());
    EXPECT_EQ(shell.WaitForExit(), 0);
    EXPECT_NE(shell.Out().find("--data-dir"), std::string::npos) << shell.Out();
  }
}

TEST(ShellStartTest, HelpOfEveryCommandNamesOptionsInPlainWords) {
  TempDir dir;
  // What the option library would add of its own: value types, checks, marks.
  const std::vector<std::string> libraryTags = {" TEXT",     " INT", " UINT", " FLOAT",
                                                " REQUIRED", "in [", ":{",    "LOOPBACK"};
  const std::vector<std::vector<std::string>> commands = {{"--help"},
                                                          {"run", "--help"},
                                                          {"serve", "--help"},
                                                          {"demo", "--help"},
                                                          {"open-link", "--help"}};
  for (const auto& args : commands) {
    ShellProcess shell(args, dir.Path());
    EXPECT_EQ(shell.WaitForExit(), 0) << args[0];
    const std::string out = shell.Out();
    // The search is case-sensitive and most tags begin with a space, so ordinary words pass:
    // "Print" does not match " INT".
    for (const std::string& tag : libraryTags)
      EXPECT_EQ(out.find(tag), std::string::npos) << args[0] << " shows '" << tag << "':\n" << out;
  }
  ShellProcess serve({"serve", "--help"}, dir.Path());
  ASSERT_EQ(serve.WaitForExit(), 0);
  // The whole text is compared, so column widths, option order and the closing blank line count
  // too; a reworded option has to be changed here as well.
  EXPECT_EQ(serve.Out(),
            "Serve DIR on loopback as the shell serves its data directory\n"
            "Usage: velmora-shell serve [OPTIONS] DIR\n\n"
            "Positionals:\n"
            "  DIR                         The directory to serve\n\n"
            "Options:\n"
            "  -h,--help                   Print this help message and exit\n"
            "  --port N                    Port to listen on; 0 (the default) takes any free port\n"
            "  --host ADDRESS              Loopback address to listen on (default 127.0.0.1)\n"
            "  --version                   Display program version information and exit\n\n");
  ShellProcess demo({"demo", "--help"}, dir.Path());
  ASSERT_EQ(demo.WaitForExit(), 0);
  // A default stays readable after the description.
  EXPECT_NE(demo.Out().find("  --timeout SECONDS           Seconds the walk-through may take "
                            "(default 180)\n"),
            std::string::npos)
      << demo.Out();
}

TEST(ShellStartTest, AFailureToStartIsOneLineNamingTheFixAndExitOne) {
  TempDir dir;
  std::ofstream(dir.Path() / "a-file") << "x";
  const std::string browser = FakeBrowser(dir.Path()).string();
  // Another user's directory: made for nobody as root, otherwise the root's own.
  const bool root = geteuid() == 0;
  // Only root can give a directory away, so the expected uid depends on who runs the test: 65534
  // for the directory made here, or 0 for "/" when run as an ordinary user.
  const fs::path theirs = root ? dir.Path() / "theirs" : fs::path("/");
  if (root) {
    fs::create_directories(theirs);
    // Open to everyone, so that the owner alone can be the reason for the refusal; the same mode
    // is compared again at the end.
    fs::permissions(theirs, fs::perms::all);
    ASSERT_EQ(chown(theirs.c_str(), 65534, 65534), 0);
  }
  struct Case {
    std::vector<std::string> args;
    std::map<std::string, std::string> environment;
    std::string line;
  };
  // Each case breaks one thing only. The first two name a runnable browser, so the data directory
  // must be the cause; the last two use a data directory that is fine. PATH in the third points to
  // a directory that is never created, so a Chromium installed on the machine cannot be found.
  const std::vector<Case> cases = {
      {{"--data-dir", (dir.Path() / "a-file").string(), "--browser", browser},
       {},
       "velmora-shell: the data directory " + (dir.Path() / "a-file").string() +
           " cannot be used (it is not a directory); choose another with --data-dir DIR\n"},
      {{"--data-dir", theirs.string(), "--browser", browser},
       {},
       "velmora-shell: the data directory " + theirs.string() +
           " cannot be used (it belongs to another user (uid " + (root ? "65534" : "0") +
           "), who could change what the shell serves; have it removed); choose another with "
           "--data-dir DIR\n"},
      {{"--data-dir", (dir.Path() / "data").string()},
       {{"PATH", (dir.Path() / "empty").string()}},
       "velmora-shell: Chromium was not found; install the chromium package, or name the "
       "browser with --browser PATH\n"},
      {{"--data-dir", (dir.Path() / "data").string(), "--browser", "/no/such/chromium"},
       {},
       "velmora-shell: the browser /no/such/chromium was not found or cannot be run; name "
       "Chromium with --browser PATH\n"},
  };
  for (const auto& c : cases) {
    ShellProcess shell(c.args, dir.Path(), c.environment);
    EXPECT_EQ(shell.WaitForExit(), 1);
    // Equality with all of standard error also proves that no other log line appears beside the
    // message.
    EXPECT_EQ(shell.Err(), c.line);
  }
  if (root) {
    EXPECT_TRUE(fs::is_empty(theirs));  // nothing made or locked in it
    EXPECT_EQ(fs::status(theirs).permissions(), fs::perms::all);
  }
}

TEST(ShellStartTest, ASecondShellOnTheSameDataDirectoryIsRefusedAndOpenLinkReachesTheFirst) {
  TempDir dir;
  const auto data = dir.Path() / "data";
  const std::string browser = FakeBrowser(dir.Path()).string();
  // Processes that overlap in time get output directories of their own, so the text captured from
  // one is not mixed with that of another.
  TempDir firstOutput;
  ShellProcess first({"--data-dir", data.string(), "--browser", browser}, firstOutput.Path());
  // The socket shows that the first shell has taken the directory. Without this wait the second
  // could get there first, and the wrong one would be refused.
  ASSERT_TRUE(ShellProcess::WaitFor([&] { return fs::exists(data / "control.sock"); }));

  TempDir secondOutput;
  ShellProcess second({"run", "--data-dir", data.string(), "--browser", browser},
                      secondOutput.Path());
  EXPECT_EQ(second.WaitForExit(), 1);
  EXPECT_EQ(second.Err(),
            "velmora-shell: another velmora-shell is running with the data "
            "directory " +
                data.string() + "; close it, or choose another with --data-dir DIR\n");

  TempDir linkOutput;
  ShellProcess link({"open-link", "velmora://pay?AddCash=T7", "--data-dir", data.string()},
                    linkOutput.Path());
  EXPECT_EQ(link.WaitForExit(), 0) << link.Err();

  first.Signal(SIGTERM);
  // SIGTERM is 15, so 128 + 15 = 143. The exit has to be awaited before looking for the socket,
  // which is gone only once the shell has shut down.
  EXPECT_EQ(first.WaitForExit(), 143) << first.Err();
  EXPECT_FALSE(fs::exists(data / "control.sock"));

  // The same command that succeeded above now fails, since nobody is left to take the link.
  ShellProcess late({"open-link", "velmora://pay?AddCash=T8", "--data-dir", data.string()},
                    linkOutput.Path());
  EXPECT_EQ(late.WaitForExit(), 1);
  EXPECT_EQ(late.Err(),
            "open-link: no shell is running with the data directory " + data.string() + "\n");

  // The lock went with the first shell: a new one starts.
  ShellProcess again({"--data-dir", data.string(), "--browser", browser}, secondOutput.Path());
  // The socket was seen to be gone above, so finding it here means that the new shell made it.
  ASSERT_TRUE(ShellProcess::WaitFor([&] { return fs::exists(data / "control.sock"); }));
  again.Signal(SIGINT);
  // SIGINT is 2, so 128 + 2 = 130.
  EXPECT_EQ(again.WaitForExit(), 130);
}

}  // namespace
}  // namespace velmora::app
