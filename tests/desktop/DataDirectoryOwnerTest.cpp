/*
 * Checks, on real files, who may own a data directory and which permission bits it and its entries
 * end up with. One table drives the ownership test: `Build` lays out a numbered folder for each
 * case, `RunCases` prepares them and writes a line of text for each, and `ExpectReport` compares
 * the lines with the table. As text, the results of a child process without root's rights can go
 * through a pipe to the parent, which does the checking. `Build` has to run as root, before the
 * child gives up its rights.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "archive/ZipExtractor.h"
#include "desktop/DataDirectory.h"
#include "storage/AtomicFile.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"
#include "support/ZipFixture.h"

namespace velmora::desktop {
namespace {

namespace fs = std::filesystem;

// Serves as user id and group id alike.
constexpr uid_t kNobody = 65534;

// `stat` follows links, so for a link this is the mode of what it points to. The mask drops the
// file type and keeps the permission bits; a path that cannot be read gives 0.
unsigned ModeOf(const fs::path& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) return 0;
  return info.st_mode & 07777;
}

// The mode is set by `chmod` because the umask cuts down what `create_directories` asks for.
// `owner` also becomes the group.
void MakeFolder(const fs::path& path, unsigned mode, uid_t owner) {
  fs::create_directories(path);
  ASSERT_EQ(chmod(path.c_str(), mode), 0);
  ASSERT_EQ(chown(path.c_str(), owner, owner), 0);
}

// Who runs the cases and who is the other user: root and nobody, or nobody
// and root.
struct Users {
  uid_t me;
  uid_t other;
};

struct Case {
  const char* what;
  // Builds what stands at `data` (or nothing), beside it what else it
  // needs; runs as root.
  std::function<void(const fs::path& data, Users users)> make;
  bool usable;
  // For the two link cases this is the mode of the folder linked to.
  unsigned modeAfter;  // of the directory itself, after Prepare
  // Empty for the usable cases; an empty text is found in any line, so there only the flag and the
  // mode are checked.
  const char* says;    // part of the refusal
};

// Built once and shared; a case's index names its folder and its line in the report. The last case
// is expected to fail for root too, who could write despite mode 0500, so the mode bits have to
// decide and not a trial write.
const std::vector<Case>& Cases() {
  static const std::vector<Case> cases = {
      {"created", [](const fs::path&, Users) {}, true, 0700, ""},
      {"existing, mine, open to all",
       [](const fs::path& data, Users users) { MakeFolder(data, 0777, users.me); }, true, 0700, ""},
      {"existing, mine, open to the group to read",
       [](const fs::path& data, Users users) { MakeFolder(data, 0750, users.me); }, true, 0700, ""},
      {"another user's, left as it is",
       [](const fs::path& data, Users users) { MakeFolder(data, 0777, users.other); }, false, 0777,
       "belongs to another user"},
      {"a link of mine to another user's",
       [](const fs::path& data, Users users) {
         MakeFolder(data.parent_path() / "theirs", 0700, users.other);
         fs::create_symlink(data.parent_path() / "theirs", data);
         // `lchown` changes the link itself, where `chown` would follow it and give away the
         // folder behind it. Until then the link is root's, who made it.
         EXPECT_EQ(lchown(data.c_str(), users.me, users.me), 0);
       },
       false, 0700, "belongs to another user"},
      {"a link of another user's to mine",
       [](const fs::path& data, Users users) {
         MakeFolder(data.parent_path() / "mine", 0700, users.me);
         fs::create_symlink(data.parent_path() / "mine", data);
         // The folder behind the link would be accepted by itself: mine, and 0700. The link's
         // owner alone brings the refusal.
         EXPECT_EQ(lchown(data.c_str(), users.other, users.other), 0);
       },
       false, 0700, "symbolic link of another user"},
      {"mine, but not writable by me",
       [](const fs::path& data, Users users) { MakeFolder(data, 0500, users.me); }, false, 0500,
       "chmod 700"},
  };
  return cases;
}

// One line a case: "usable mode detail".
std::string RunCases(const fs::path& root) {
  // Collects text instead of using test assertions, because a failure recorded in the forked child
  // would never reach the parent.
  std::string report;
  for (size_t i = 0; i < Cases().size(); ++i) {
    fs::path path = root / std::to_string(i) / "data";
    const std::string why = DataDirectory::Prepare(path);
    char line[32];
    // Gives "1 0700 " for a usable directory, with the mode read after `Prepare`. The reason is
    // appended separately, so the small buffer cannot cut it short.
    std::snprintf(line, sizeof line, "%d %04o ", why.empty() ? 1 : 0, ModeOf(path));
    report += line + why + "\n";
  }
  return report;
}

void ExpectReport(const std::string& report, const Users& users) {
  std::vector<std::string> lines;
  for (size_t start = 0, end; (end = report.find('\n', start)) != std::string::npos;
       start = end + 1) {
    lines.push_back(report.substr(start, end - start));
  }
  // Stops here on a mismatch, as the loop below indexes `lines` by case. A reason with a line
  // break in it would also end up here.
  ASSERT_EQ(lines.size(), Cases().size()) << report;
  for (size_t i = 0; i < Cases().size(); ++i) {
    const Case& c = Cases()[i];
    SCOPED_TRACE(std::string(c.what) + " as uid " + std::to_string(users.me));
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", c.modeAfter);
    // The first six characters are the flag, a space and four octal digits: another user's folder
    // left at 0777 must read "0 0777".
    EXPECT_EQ(lines[i].substr(0, 6), std::string(c.usable ? "1 " : "0 ") + mode) << lines[i];
    EXPECT_NE(lines[i].find(c.says), std::string::npos) << lines[i];
  }
}

void Build(const fs::path& root, Users users) {
  for (size_t i = 0; i < Cases().size(); ++i) {
    const fs::path folder = root / std::to_string(i);
    // The parent folder belongs to the user under test, who can then create `data` in the case
    // where nothing stands there.
    MakeFolder(folder, 0700, users.me);
    Cases()[i].make(folder / "data", users);
  }
}

// The data directory is the user's alone: each case as root, with nobody as
// the other user, and as nobody in a child process, with root as the other.
TEST(DataDirectoryOwnerTest, OnlyADirectoryOfTheUsersOwnIsUsedAndItIsMadePrivate) {
  if (geteuid() != 0) {
    // Another user's directory cannot be made without root: the cases that
    // need none still run, against directories root owns.
    velmora::testing::TempDir dir;
    // The root folder belongs to root, so it is another user's for whoever runs this branch. The
    // link below is the runner's own, which leaves its target's owner to decide.
    fs::path theirs = "/";
    const std::string why = DataDirectory::Prepare(theirs);
    EXPECT_NE(why.find("belongs to another user"), std::string::npos) << why;
    fs::create_symlink("/", dir.Path() / "link");
    fs::path link = dir.Path() / "link";
    EXPECT_NE(DataDirectory::Prepare(link).find("belongs to another user"), std::string::npos);
    return;
  }
  {
    velmora::testing::TempDir dir;
    const Users root{0, kNobody};
    Build(dir.Path(), root);
    // Starts after `Build`, so it holds what `Prepare` logs.
    velmora::testing::LogCapture log;
    ExpectReport(RunCases(dir.Path()), root);
    size_t tightened = 0;
    for (const auto& line : log.Lines()) {
      if (line.find("was open to other users") != std::string::npos) ++tightened;
    }
    // The two folders of root's own that stood at 0777 and 0750. The other user's 0777 folder is
    // refused unchanged and must not be counted.
    EXPECT_EQ(tightened, 2u);
  }
  velmora::testing::TempDir dir;
  const Users nobody{kNobody, 0};
  // Root made the temporary folder; the child has to pass through it as nobody to reach the cases.
  ASSERT_EQ(chown(dir.Path().c_str(), kNobody, kNobody), 0);
  Build(dir.Path(), nobody);
  int channel[2];
  ASSERT_EQ(pipe(channel), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(channel[0]);
    // The group goes first, because after `setuid` the process no longer has the right to change
    // it. Exit code 2 stands for this step and 3 for an incomplete write.
    if (setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(2);
    const std::string report = RunCases(dir.Path());
    // `_exit` skips destructors and exit handlers, so the child neither removes the temporary
    // folder nor carries on with the test run.
    _exit(write(channel[1], report.data(), report.size()) == ssize_t(report.size()) ? 0 : 3);
  }
  // While the parent held its own writing end open, the read loop would never see the end of the
  // data and would hang.
  close(channel[1]);
  std::string report;
  char buffer[512];
  for (ssize_t n; (n = read(channel[0], buffer, sizeof buffer)) > 0;) report.append(buffer, n);
  close(channel[0]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // Checked before the report, so that a failed child shows its status and not just missing lines.
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  ExpectReport(report, nobody);
}

// An older version's entries open to others are made private, links and
// what they point to untouched; what the shell creates afterwards is
// private whatever umask it started with.
TEST(DataDirectoryOwnerTest, EntriesAreMadePrivateAndNewOnesArePrivateWhateverTheUmask) {
  velmora::testing::TempDir dir;
  velmora::testing::TempDir outside;
  const fs::path data = dir.Path();
  fs::create_directories(data / "build" / "assets");
  std::ofstream(data / "build" / "index.html") << "page";
  std::ofstream(data / "GameAndVersion.json") << "[]";
  std::ofstream(data / "LOGGED_IN_DATA.json") << "{}";
  std::ofstream(outside.Path() / "shared") << "not ours";
  // Modes are set explicitly, so the starting point does not depend on the umask of whoever runs
  // the test.
  ASSERT_EQ(chmod((data / "build").c_str(), 0777), 0);
  ASSERT_EQ(chmod((data / "build" / "assets").c_str(), 0755), 0);
  ASSERT_EQ(chmod((data / "build" / "index.html").c_str(), 0666), 0);
  ASSERT_EQ(chmod((data / "GameAndVersion.json").c_str(), 0644), 0);
  ASSERT_EQ(chmod((data / "LOGGED_IN_DATA.json").c_str(), 0600), 0);
  ASSERT_EQ(chmod((outside.Path() / "shared").c_str(), 0644), 0);
  fs::create_symlink(outside.Path() / "shared", data / "build" / "link");

  velmora::testing::LogCapture log;
  // Four entries change: `build`, `assets`, `index.html` and `GameAndVersion.json`.
  // `LOGGED_IN_DATA.json` is 0600 already and does not count.
  EXPECT_EQ(DataDirectory::MakeEntriesPrivate(data), 4);
  EXPECT_EQ(ModeOf(data / "build"), 0700u);
  EXPECT_EQ(ModeOf(data / "build" / "assets"), 0700u);
  EXPECT_EQ(ModeOf(data / "build" / "index.html"), 0600u);
  EXPECT_EQ(ModeOf(data / "GameAndVersion.json"), 0600u);
  EXPECT_EQ(ModeOf(data / "LOGGED_IN_DATA.json"), 0600u);
  // A `chmod` through the link would have changed this file outside the directory.
  EXPECT_EQ(ModeOf(outside.Path() / "shared"), 0644u);
  EXPECT_EQ(log.Lines().size(), 1u);
  // The second pass finds nothing to change and logs nothing, so the count of lines stays at one.
  EXPECT_EQ(DataDirectory::MakeEntriesPrivate(data), 0);
  EXPECT_EQ(log.Lines().size(), 1u);

  // With umask 0, new files would commonly come out as 0666 and folders as 0777, so private modes
  // below must come from `KeepCreationsPrivate`. The umask belongs to the whole process and is put
  // back for later tests.
  const mode_t saved = umask(0);
  DataDirectory::KeepCreationsPrivate();
  storage::AtomicFile::Write(data / "HTML_VERSION.json", "1.0");
  fs::create_directories(data / "game" / "1");
  const fs::path archive = outside.Path() / "game.zip";
  const auto bytes = velmora::testing::BuildZip({{"index.html", "x"}, {"js/app.js", "y"}});
  std::ofstream(archive, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  // Kept in a variable and asserted later, because a failed assertion here would leave before the
  // umask is restored.
  const bool unpacked =
      archive::ZipExtractor::ExtractFile(archive, data / "game" / "1", false).Ok();
  // A directory the shell creates is 0700 even where the umask takes the owner's bits.
  umask(0277);
  fs::path created = outside.Path() / "new-data";
  const std::string why = DataDirectory::Prepare(created);
  umask(saved);
  EXPECT_EQ(why, "");
  // Asking for 0700 under umask 0277 alone gives 0500, without the owner's write bit.
  EXPECT_EQ(ModeOf(created), 0700u);
  ASSERT_TRUE(unpacked);
  EXPECT_EQ(ModeOf(data / "HTML_VERSION.json"), 0600u);
  // The test made this folder with a plain library call, so its mode shows that the setting
  // reaches the whole process.
  EXPECT_EQ(ModeOf(data / "game"), 0700u);
  EXPECT_EQ(ModeOf(data / "game" / "1" / "index.html"), 0600u);
  EXPECT_EQ(ModeOf(data / "game" / "1" / "js"), 0700u);
  EXPECT_EQ(ModeOf(data / "game" / "1" / "js" / "app.js"), 0600u);
}

}  // namespace
}  // namespace velmora::desktop
