#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "storage/AtomicFile.h"
#include "support/FileText.h"
#include "support/TempDir.h"

namespace velmora::storage {
namespace {

using velmora::testing::ReadFileText;

namespace fs = std::filesystem;

std::set<std::string> Names(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename());
  return names;
}

mode_t ModeOf(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0);
  return info.st_mode & 07777;
}

// Sets the process umask for the scope.
class ScopedUmask {
 public:
  explicit ScopedUmask(mode_t mask) : previous_(::umask(mask)) {}
  ~ScopedUmask() { ::umask(previous_); }

 private:
  mode_t previous_;
};

TEST(AtomicFileTest, WritesExactBytesAndLeavesNoTemporaryFile) {
  velmora::testing::TempDir dir;
  const fs::path path = dir.Path() / "a.json";
  const std::string content("bin\0ary \xff\n", 11);
  AtomicFile::Write(path, content);
  EXPECT_EQ(ReadFileText(path), content);
  EXPECT_EQ(Names(dir.Path()), std::set<std::string>{"a.json"});

  AtomicFile::Write(path, "");
  EXPECT_EQ(fs::file_size(path), 0u);
  EXPECT_EQ(Names(dir.Path()), std::set<std::string>{"a.json"});
}

TEST(AtomicFileTest, ReplacesTheFileInsteadOfRewritingItInPlace) {
  velmora::testing::TempDir dir;
  const fs::path path = dir.Path() / "a.json";
  AtomicFile::Write(path, std::string(10000, 'x'));
  // A reader that opened the old file keeps seeing all of the old content:
  // the new content went to a different file that took over the name.
  std::ifstream reader(path, std::ios::binary);
  AtomicFile::Write(path, "short");
  EXPECT_EQ(ReadFileText(path), "short");
  const std::string old{std::istreambuf_iterator<char>(reader), std::istreambuf_iterator<char>()};
  EXPECT_EQ(old, std::string(10000, 'x'));
  EXPECT_EQ(Names(dir.Path()), std::set<std::string>{"a.json"});
}

TEST(AtomicFileTest, OwnerOnlyIsExactlyOwnerReadWrite) {
  velmora::testing::TempDir dir;
  const fs::path path = dir.Path() / "secret.json";
  {
    ScopedUmask permissive(0);
    std::ofstream(path) << "old";
    fs::permissions(path, fs::perms(0644));
    AtomicFile::Write(path, "new", AtomicFile::Access::OwnerOnly);
    EXPECT_EQ(ModeOf(path), 0600u);
  }
  {
    // Even a umask that takes the owner's write bit does not change it.
    ScopedUmask strict(0277);
    AtomicFile::Write(path, "newer", AtomicFile::Access::OwnerOnly);
    EXPECT_EQ(ModeOf(path), 0600u);
  }
  EXPECT_EQ(ReadFileText(path), "newer");
}

TEST(AtomicFileTest, DefaultAccessFollowsTheUmask) {
  velmora::testing::TempDir dir;
  ScopedUmask mask(022);
  AtomicFile::Write(dir.Path() / "a.json", "1");
  EXPECT_EQ(ModeOf(dir.Path() / "a.json"), 0644u);
}

TEST(AtomicFileTest, MissingFolderThrowsWithThePathAndCreatesNothing) {
  velmora::testing::TempDir dir;
  const fs::path path = dir.Path() / "missing" / "a.json";
  try {
    AtomicFile::Write(path, "x");
    ADD_FAILURE() << "written";
  } catch (const fs::filesystem_error& error) {
    EXPECT_EQ(error.path1(), path);
    EXPECT_EQ(error.code(), std::errc::no_such_file_or_directory);
  }
  EXPECT_TRUE(Names(dir.Path()).empty());
}

TEST(AtomicFileTest, FailedRenameRemovesTheTemporaryFileAndKeepsTheTarget) {
  velmora::testing::TempDir dir;
  const fs::path path = dir.Path() / "a.json";
  fs::create_directory(path);
  std::ofstream(path / "inside") << "kept";
  EXPECT_THROW(AtomicFile::Write(path, "x"), fs::filesystem_error);
  EXPECT_EQ(Names(dir.Path()), std::set<std::string>{"a.json"});
  EXPECT_EQ(ReadFileText(path / "inside"), "kept");
}

TEST(AtomicFileTest, FailedWriteRemovesTheTemporaryFileAndKeepsTheOldContent) {
  velmora::testing::TempDir dir;
  const fs::path path = dir.Path() / "a.json";
  AtomicFile::Write(path, "old");
  {
    // A file-size limit makes the write itself fail (EFBIG), for any user.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit previous{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &previous), 0);
    rlimit small = previous;
    small.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    bool threw = false;
    try {
      AtomicFile::Write(path, std::string(10000, 'n'));
    } catch (const fs::filesystem_error& error) {
      threw = true;
      EXPECT_EQ(error.path1(), path);
      EXPECT_EQ(error.code(), std::errc::file_too_large);
    }
    ::setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, previousHandler);
    EXPECT_TRUE(threw);
  }
  EXPECT_EQ(ReadFileText(path), "old");
  EXPECT_EQ(Names(dir.Path()), std::set<std::string>{"a.json"});
}

TEST(AtomicFileTest, UnwritableFolderThrowsAndKeepsTheOldContent) {
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind the superuser";
  velmora::testing::TempDir dir;
  const fs::path path = dir.Path() / "a.json";
  AtomicFile::Write(path, "old");
  fs::permissions(dir.Path(), fs::perms(0500));
  EXPECT_THROW(AtomicFile::Write(path, "new"), fs::filesystem_error);
  fs::permissions(dir.Path(), fs::perms(0700));
  EXPECT_EQ(ReadFileText(path), "old");
  EXPECT_EQ(Names(dir.Path()), std::set<std::string>{"a.json"});
}

TEST(AtomicFileTest, ReadGivesNothingForAMissingFileAndThrowsForOtherFailures) {
  velmora::testing::TempDir dir;
  EXPECT_EQ(AtomicFile::Read(dir.Path() / "none.json"), std::nullopt);
  std::ofstream(dir.Path() / "file") << "x";
  EXPECT_EQ(AtomicFile::Read(dir.Path() / "file" / "below.json"), std::nullopt);
  EXPECT_THROW(AtomicFile::Read(dir.Path()), fs::filesystem_error);

  const std::string content(
      "\xEF\xBB\xBF"
      "a\0b\r\n",
      8);
  std::ofstream(dir.Path() / "raw", std::ios::binary) << content;
  EXPECT_EQ(AtomicFile::Read(dir.Path() / "raw"), content);
}

TEST(AtomicFileTest, RemoveOrphansTakesOnlyTheTemporaryFilesOfThatTarget) {
  velmora::testing::TempDir dir;
  const fs::path target = dir.Path() / "LOGGED_IN_DATA.json";
  AtomicFile::Write(target, "{}");
  struct Case {
    const char* name;
    bool orphan;
  };
  const Case cases[] = {
      {".LOGGED_IN_DATA.json.tmp-0123456789ab", true},
      {".LOGGED_IN_DATA.json.tmp-ffffffffffff", true},
      {".LOGGED_IN_DATA.json.tmp-0123456789a", false},    // too short
      {".LOGGED_IN_DATA.json.tmp-0123456789abc", false},  // too long
      {".LOGGED_IN_DATA.json.tmp-0123456789AB", false},   // not our digits
      {".OTHER.json.tmp-0123456789ab", false},            // another target's
      {"LOGGED_IN_DATA.json.tmp-0123456789ab", false},    // not hidden
      {".LOGGED_IN_DATA.json.part-0123456789ab", false},  // not ours at all
  };
  for (const auto& c : cases) std::ofstream(dir.Path() / c.name) << "secret";
  fs::create_directory(dir.Path() / ".LOGGED_IN_DATA.json.tmp-aaaaaaaaaaaa");  // a folder stays

  EXPECT_EQ(AtomicFile::RemoveOrphans(target), 2);
  for (const auto& c : cases) EXPECT_EQ(fs::exists(dir.Path() / c.name), !c.orphan) << c.name;
  EXPECT_TRUE(fs::is_directory(dir.Path() / ".LOGGED_IN_DATA.json.tmp-aaaaaaaaaaaa"));
  EXPECT_EQ(ReadFileText(target), "{}");
  // A missing folder is nothing to clean.
  EXPECT_EQ(AtomicFile::RemoveOrphans(dir.Path() / "gone" / "x.json"), 0);
}

}  // namespace
}  // namespace velmora::storage
