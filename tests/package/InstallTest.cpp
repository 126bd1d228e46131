/*
 * Installs the built tree into a temporary prefix and, where dpkg-deb is configured, also builds a
 * Debian package and unpacks it. Both routes are checked against the same list of files, and the
 * shell from each is started with --version. Every external command goes through RunTool, which
 * waits for the process and returns its exit status and output, so a failed step can print what
 * the tool said.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/FileText.h"
#include "support/TempDir.h"

extern char** environ;

namespace velmora::package {
namespace {

using velmora::testing::ReadFileText;
using velmora::testing::TempDir;
namespace fs = std::filesystem;

struct Ran {
  int status = -1;  // the exit status; -1 when it could not be started or was killed
  std::string out;  // standard output and error together
};

// Runs `argv` to its end with its output in `folder`.
Ran RunTool(const std::vector<std::string>& argv, const fs::path& folder) {
  // Each run truncates this file, so with a shared folder the earlier output survives only in the
  // returned Ran.
  const fs::path output = folder / "output.txt";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // The actions are carried out in the order added, so standard output must already point at the
  // file here. Sharing one descriptor's offset keeps the two streams from overwriting each other.
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  // posix_spawnp wants writable char pointers and a null at the end. The pointers refer into this
  // copy, so args must not change before the spawn. argv needs at least the program name.
  std::vector<std::string> args = argv;
  std::vector<char*> pointers;
  for (auto& arg : args) pointers.push_back(arg.data());
  pointers.push_back(nullptr);
  pid_t pid = -1;
  Ran ran;
  // A name without a slash is looked up in PATH. Failure is reported by a nonzero return value,
  // which leaves status at -1.
  if (posix_spawnp(&pid, pointers[0], &actions, nullptr, pointers.data(), environ) == 0) {
    int status = 0;
    // A process ended by a signal fails WIFEXITED, so it can't be mistaken for one that exited
    // with a code.
    if (waitpid(pid, &status, 0) == pid && WIFEXITED(status)) ran.status = WEXITSTATUS(status);
  }
  posix_spawn_file_actions_destroy(&actions);
  // Read only after the wait, when the tool has finished writing.
  ran.out = ReadFileText(output);
  return ran;
}

// What the prefix must hold, relative to it, whatever the prefix is.
const std::vector<std::string> kInstalled = {
    "bin/velmora-shell",
    "share/velmora-shell/demo/bundle/build/index.html",
    "share/velmora-shell/demo/bundle/build/js/shell-bridge.js",
    "share/velmora-shell/demo/games/ludo/index.html",
    "share/applications/velmora-shell.desktop",
    "share/icons/hicolor/scalable/apps/velmora-shell.svg",
};

TEST(InstallTest, TheInstalledShellRunsFromThePrefixWithItsAssetsAndDesktopEntry) {
  TempDir dir;
  const fs::path prefix = dir.Path() / "prefix";
  const Ran install =
      RunTool({VELMORA_CMAKE_COMMAND, "--install", VELMORA_BINARY_DIR, "--prefix", prefix.string()},
              dir.Path());
  ASSERT_EQ(install.status, 0) << install.out;
  for (const auto& path : kInstalled) EXPECT_TRUE(fs::is_regular_file(prefix / path)) << path;
  EXPECT_EQ(access((prefix / "bin/velmora-shell").c_str(), X_OK), 0);

  const std::string entry = ReadFileText(prefix / "share/applications/velmora-shell.desktop");
  // The newlines on both sides make each key match a whole line: TryExec=velmora-shell would not
  // pass for Exec. The group header has no leading newline because it may open the file.
  for (const char* line : {"[Desktop Entry]\n", "\nType=Application\n", "\nExec=velmora-shell\n",
                           "\nIcon=velmora-shell\n", "\nTerminal=false\n"}) {
    EXPECT_NE(entry.find(line), std::string::npos) << line;
  }

  const Ran version = RunTool({(prefix / "bin/velmora-shell").string(), "--version"}, dir.Path());
  EXPECT_EQ(version.status, 0);
  // rfind with position 0 can match only at the start, so this is a prefix check that leaves the
  // version itself open.
  EXPECT_EQ(version.out.rfind("velmora-shell ", 0), 0u) << version.out;
  EXPECT_EQ(version.out.back(), '\n');
}

#ifdef VELMORA_DPKG_DEB
// The package is looked at where it is built, never installed on the machine
// that runs the tests: its files, unpacked into a folder, and its Depends.
TEST(InstallTest, TheDebianPackageHoldsTheInstallAndDeclaresItsDependencies) {
  TempDir dir;
  // The -B option puts the package into the temporary folder, where the loop below looks for it.
  const Ran pack =
      RunTool({VELMORA_CPACK_COMMAND, "-G", "DEB", "--config",
               std::string(VELMORA_BINARY_DIR) + "/CPackConfig.cmake", "-B", dir.String()},
              dir.Path());
  ASSERT_EQ(pack.status, 0) << pack.out;
  fs::path deb;
  for (const auto& entry : fs::directory_iterator(dir.Path())) {
    // The folder also holds output.txt from RunTool, hence the filter on the extension. deb stays
    // empty when nothing matches.
    if (entry.path().extension() == ".deb") deb = entry.path();
  }
  ASSERT_FALSE(deb.empty()) << pack.out;

  const Ran depends = RunTool({VELMORA_DPKG_DEB, "-f", deb.string(), "Depends"}, dir.Path());
  ASSERT_EQ(depends.status, 0) << depends.out;
  for (const char* package :
       {"chromium", "libcurl4", "libzip4", "zlib1g", "libfmt9", "libsimdjson14",
        "libboost-url1.81.0", "libssl3", "libstdc++6", "libc6"}) {
    // A substring search, so version constraints after a name don't matter, and neither does a
    // longer name such as libssl3t64.
    EXPECT_NE(depends.out.find(package), std::string::npos) << package << " in " << depends.out;
  }
  const Ran name = RunTool({VELMORA_DPKG_DEB, "-f", deb.string(), "Package"}, dir.Path());
  // Asked for a single field, dpkg-deb prints the value without the field name.
  EXPECT_EQ(name.out, "velmora-shell\n");

  const fs::path unpacked = dir.Path() / "unpacked";
  const Ran extract =
      RunTool({VELMORA_DPKG_DEB, "-x", deb.string(), unpacked.string()}, dir.Path());
  ASSERT_EQ(extract.status, 0) << extract.out;
  // The package places under usr what the install test finds directly under its prefix.
  for (const auto& path : kInstalled) {
    EXPECT_TRUE(fs::is_regular_file(unpacked / "usr" / path)) << path;
  }
  // The unpacked shell runs from its own tree.
  const Ran version =
      RunTool({(unpacked / "usr/bin/velmora-shell").string(), "--version"}, dir.Path());
  EXPECT_EQ(version.status, 0) << version.out;
}
#endif

}  // namespace
}  // namespace velmora::package
