#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "archive/ZipExtractor.h"
#include "archive/ZipWriter.h"
#include "support/FileText.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"
#include "support/ZipFixture.h"

namespace {

using velmora::testing::ReadFileText;

namespace fs = std::filesystem;
using velmora::archive::ZipExtractor;
using velmora::archive::ZipWriter;
using velmora::testing::BuildZip;
using velmora::testing::DamageContent;
using velmora::testing::Folder;
using velmora::testing::LogCapture;
using velmora::testing::TempDir;
using velmora::testing::ZipEntry;

void WriteFile(const fs::path& path, const std::string& content) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

// Every path under `root`, relative and '/'-separated, directories with a trailing '/'.
std::vector<std::string> Tree(const fs::path& root) {
  std::vector<std::string> found;
  if (!fs::exists(root)) return found;
  for (const auto& item : fs::recursive_directory_iterator(root)) {
    std::string relative = fs::relative(item.path(), root).generic_string();
    found.push_back(item.is_directory() ? relative + "/" : relative);
  }
  std::sort(found.begin(), found.end());
  return found;
}

std::vector<std::string> ErrorLines(const LogCapture& log) {
  std::vector<std::string> errors;
  for (const auto& line : log.Lines()) {
    if (line.starts_with("Error: ")) errors.push_back(line);
  }
  return errors;
}

// As BuildZip, with the entry named `encrypted` under a password; nullopt
// where libzip cannot encrypt.
std::optional<std::vector<std::uint8_t>> BuildZipEncrypting(const std::vector<ZipEntry>& entries,
                                                            const std::string& encrypted) {
  if (!ZipWriter::CanEncrypt()) return std::nullopt;
  ZipWriter writer;
  for (const auto& entry : entries) {
    if (entry.name == encrypted) {
      writer.AddEncryptedFile(entry.name, entry.content, "secret");
    } else {
      writer.AddFile(entry.name, entry.content);
    }
  }
  const std::string bytes = writer.Finish();
  return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

std::string FileLine(const std::string& path) {
  return "<color=green>" + path + " </color> fullZipToPath";
}
std::string FolderLine(const std::string& path) {
  return "<color=green>" + path + " </color> fullDirectoryPath:green";
}

// Every behaviour must be the same whether one thread or several unpack.
class ZipExtractorTest : public ::testing::TestWithParam<unsigned> {
 protected:
  bool Extract(const std::vector<std::uint8_t>& archive, bool debug = false) {
    return ZipExtractor::Extract(archive, out_, debug, GetParam());
  }

  LogCapture log_;
  TempDir dir_;
  std::string out_ = (dir_.Path() / "out").string();
};

TEST_P(ZipExtractorTest, UnpacksNestedFilesSkipsDirectoryEntriesAndLogsEachFile) {
  const auto archive = BuildZip({
      {.name = "top.txt", .content = "top"},
      Folder("a/b/"),
      {.name = "a/b/c.txt", .content = "deep"},
      {.name = "a\\d.txt", .content = "backslashed"},
      {.name = "x\\y\\z.txt", .content = "all backslashes"},
      Folder("emptydir/"),
      Folder("empty\\"),
      {.name = "zero.txt", .content = ""},
  });

  ASSERT_TRUE(Extract(archive, /*debug=*/true));

  EXPECT_EQ(Tree(out_), (std::vector<std::string>{"a/", "a/b/", "a/b/c.txt", "a/d.txt", "top.txt",
                                                  "x/", "x/y/", "x/y/z.txt", "zero.txt"}));
  EXPECT_EQ(ReadFileText(out_ + "/a/b/c.txt"), "deep");
  EXPECT_EQ(ReadFileText(out_ + "/a/d.txt"), "backslashed");
  EXPECT_EQ(ReadFileText(out_ + "/x/y/z.txt"), "all backslashes");
  EXPECT_EQ(ReadFileText(out_ + "/zero.txt"), "");
  EXPECT_EQ(log_.Lines(), (std::vector<std::string>{
                              FileLine(out_ + "/top.txt"),
                              FolderLine(out_ + "/a/b"),
                              FileLine(out_ + "/a/b/c.txt"),
                              FolderLine(out_ + "/a"),
                              FileLine(out_ + "/a/d.txt"),
                              FolderLine(out_ + "/x/y"),
                              FileLine(out_ + "/x/y/z.txt"),
                              FileLine(out_ + "/zero.txt"),
                          }));
}

TEST_P(ZipExtractorTest, WithoutDebugASuccessfulUnpackLogsNothing) {
  ASSERT_TRUE(Extract(BuildZip({{.name = "a/b.txt", .content = "b"}}), /*debug=*/false));
  EXPECT_EQ(ReadFileText(out_ + "/a/b.txt"), "b");
  EXPECT_TRUE(log_.Lines().empty());
}

TEST_P(ZipExtractorTest, LinesAndFilesFollowCentralDirectoryOrderWhateverFinishesFirst) {
  // Large entries first, so later small ones finish unpacking before them.
  std::vector<ZipEntry> entries;
  std::vector<std::string> expectedLines;
  for (int i = 0; i < 60; ++i) {
    const std::string name = "f" + std::to_string(i) + "/n" + std::to_string(i) + ".bin";
    const size_t size = i < 4 ? 3'000'000 : static_cast<size_t>(i * 37);
    std::string content(size, '\0');
    for (size_t k = 0; k < size; ++k) content[k] = static_cast<char>((k * 131 + i) % 251);
    entries.push_back({.name = name, .content = std::move(content)});
    expectedLines.push_back(FolderLine(out_ + "/f" + std::to_string(i)));
    expectedLines.push_back(FileLine(out_ + "/" + name));
  }

  ASSERT_TRUE(Extract(BuildZip(entries), /*debug=*/true));

  EXPECT_EQ(log_.Lines(), expectedLines);
  for (const auto& entry : entries) {
    EXPECT_EQ(ReadFileText(out_ + "/" + entry.name), entry.content) << entry.name;
  }
}

TEST_P(ZipExtractorTest, RefusedNameStopsTheWalkAndIsWrittenNowhere) {
  const std::vector<std::string> refused = {
      "../up.txt", "..\\up.txt", "a/../../up.txt", "/abs.txt", "\\abs.txt", "C:\\abs.txt", "..",
  };
  for (const auto& name : refused) {
    SCOPED_TRACE(name);
    TempDir dir;
    const std::string out = (dir.Path() / "out").string();
    const auto archive = BuildZip({
        {.name = "first.txt", .content = "first"},
        {.name = name, .content = "escaped"},
        {.name = "after.txt", .content = "after"},
    });
    LogCapture log;

    EXPECT_FALSE(ZipExtractor::Extract(archive, out, /*debug=*/false, GetParam()));

    EXPECT_EQ(Tree(dir.Path()), (std::vector<std::string>{"out/", "out/first.txt"}));
    const auto errors = ErrorLines(log);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find(name), std::string::npos) << errors[0];
    EXPECT_EQ(log.Lines().size(), 1u);
  }
}

TEST_P(ZipExtractorTest, NameThatStaysInsideThroughParentSegmentsIsAccepted) {
  ASSERT_TRUE(Extract(BuildZip({{.name = "a/../b/./c.txt", .content = "c"}})));
  EXPECT_EQ(Tree(out_), (std::vector<std::string>{"b/", "b/c.txt"}));
}

TEST_P(ZipExtractorTest, BytesThatAreNotAnArchiveLogTheReadersMessageAndWriteNothing) {
  const std::vector<std::vector<std::uint8_t>> inputs = {
      {},
      std::vector<std::uint8_t>{'n', 'o', 't', ' ', 'a', ' ', 'z', 'i', 'p'},
      // A local header signature alone, with nothing after it.
      std::vector<std::uint8_t>{'P', 'K', 3, 4, 0, 0, 0, 0},
  };
  for (const auto& input : inputs) {
    SCOPED_TRACE(input.size());
    LogCapture log;
    EXPECT_FALSE(Extract(input));
    const auto lines = log.Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].starts_with("Error: ")) << lines[0];
    EXPECT_GT(lines[0].size(), std::string("Error: ").size());
    EXPECT_FALSE(fs::exists(out_));
  }
}

// A failing entry stops the walk: the entries before it are in place, it and
// every later one are not, and a namesake on disk keeps its old content whole.
TEST_P(ZipExtractorTest, FailingEntryStopsTheWalkAndNeverTearsItsTarget) {
  enum class Fault { Damaged, Encrypted };
  for (Fault fault : {Fault::Damaged, Fault::Encrypted}) {
    SCOPED_TRACE(fault == Fault::Damaged ? "damaged" : "encrypted");
    TempDir dir;
    const fs::path out = dir.Path() / "out";
    std::vector<ZipEntry> entries;
    for (int i = 0; i < 12; ++i) {
      entries.push_back({.name = "before/" + std::to_string(i) + ".txt",
                         .content = "before " + std::to_string(i)});
    }
    const std::string badContent = "the content of the failing entry, long enough to find";
    entries.push_back({.name = "bad.txt", .content = badContent, .stored = true});
    for (int i = 0; i < 12; ++i) {
      entries.push_back(
          {.name = "after/" + std::to_string(i) + ".txt", .content = "after " + std::to_string(i)});
    }
    std::vector<std::uint8_t> archive;
    if (fault == Fault::Damaged) {
      archive = BuildZip(entries);
      DamageContent(archive, badContent);
    } else {
      auto encrypted = BuildZipEncrypting(entries, "bad.txt");
      if (!encrypted) GTEST_SKIP() << "libzip without encryption";
      archive = std::move(*encrypted);
    }
    WriteFile(out / "bad.txt", "old content of bad.txt");
    WriteFile(out / "disk-only.txt", "kept");
    LogCapture log;

    EXPECT_FALSE(ZipExtractor::Extract(archive, out.string(), /*debug=*/false, GetParam()));

    for (int i = 0; i < 12; ++i) {
      EXPECT_EQ(ReadFileText(out / "before" / (std::to_string(i) + ".txt")),
                "before " + std::to_string(i));
      EXPECT_FALSE(fs::exists(out / "after" / (std::to_string(i) + ".txt"))) << i;
    }
    EXPECT_EQ(ReadFileText(out / "bad.txt"), "old content of bad.txt");
    EXPECT_EQ(ReadFileText(out / "disk-only.txt"), "kept");
    for (const auto& path : Tree(out)) {
      EXPECT_EQ(path.find("/."), std::string::npos) << "temporary file left: " << path;
      EXPECT_FALSE(path.starts_with(".")) << "temporary file left: " << path;
    }
    const auto errors = ErrorLines(log);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("bad.txt"), std::string::npos) << errors[0];
  }
}

TEST_P(ZipExtractorTest, UnpackingTwiceGivesTheSameFilesAndLeavesOtherFilesAlone) {
  WriteFile(fs::path(out_) / "a" / "b.txt", "stale and much longer than the new content");
  WriteFile(fs::path(out_) / "disk-only.txt", "mine");
  const auto archive = BuildZip({
      {.name = "a/b.txt", .content = "fresh"},
      {.name = "c.txt", .content = "c"},
  });

  ASSERT_TRUE(Extract(archive));
  const auto first = Tree(out_);
  ASSERT_TRUE(Extract(archive));

  EXPECT_EQ(Tree(out_), first);
  EXPECT_EQ(first, (std::vector<std::string>{"a/", "a/b.txt", "c.txt", "disk-only.txt"}));
  EXPECT_EQ(ReadFileText(out_ + "/a/b.txt"), "fresh");
  EXPECT_EQ(ReadFileText(out_ + "/disk-only.txt"), "mine");
}

TEST_P(ZipExtractorTest, ReplacesATargetRatherThanWritingIntoIt) {
  // A second name for the old file keeps the old bytes: the target was
  // replaced by a complete new file, never truncated and rewritten in place.
  const fs::path target = fs::path(out_) / "page.html";
  WriteFile(target, "old page");
  fs::create_hard_link(target, dir_.Path() / "old-link");

  ASSERT_TRUE(Extract(BuildZip({{.name = "page.html", .content = "new page"}})));

  EXPECT_EQ(ReadFileText(target), "new page");
  EXPECT_EQ(ReadFileText(dir_.Path() / "old-link"), "old page");
}

TEST_P(ZipExtractorTest, ArchiveOfOnlyDirectoryEntriesCreatesNothing) {
  const auto archive = BuildZip({
      Folder("one/"),
      Folder("two\\three\\"),
  });
  EXPECT_TRUE(Extract(archive, /*debug=*/true));
  EXPECT_FALSE(fs::exists(out_));
  EXPECT_TRUE(log_.Lines().empty());
}

// Whatever finishes first, the result is a one-by-one walk's: a file that a
// later entry needs as a folder stays a file, and the later entry fails.
TEST_P(ZipExtractorTest, SameResultAsOneByOneWhenAFileIsAlsoAFolder) {
  struct Case {
    std::vector<ZipEntry> entries;
    std::vector<std::string> tree;  // after the walk
    std::string failing;            // named in the one error line
  };
  const std::string big(300000, 'x');  // slow to unpack, so the later entry is ready first
  const Case cases[] = {
      {{{.name = "a", .content = big}, {.name = "a/b", .content = "b"}}, {"a"}, "a"},
      {{{.name = "link", .content = "x.txt"}, {.name = "link/x.txt", .content = "x"}},
       {"link"},
       "link"},
      {{{.name = "a/b", .content = "b"}, {.name = "a", .content = big}}, {"a/", "a/b"}, "a"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entries[0].name + ", " + c.entries[1].name);
    const auto archive = BuildZip(c.entries);
    for (int run = 0; run < 20; ++run) {
      TempDir dir;
      const fs::path out = dir.Path() / "out";
      LogCapture log;
      EXPECT_FALSE(ZipExtractor::Extract(archive, out.string(), false, GetParam()));
      ASSERT_EQ(Tree(out), c.tree) << "run " << run;
      if (c.tree.size() == 1) {
        EXPECT_EQ(ReadFileText(out / c.tree[0]), c.entries[0].content);
      }
      const auto errors = ErrorLines(log);
      ASSERT_EQ(errors.size(), 1u);
      EXPECT_NE(errors[0].find(c.failing), std::string::npos) << errors[0];
    }
  }
}

TEST_P(ZipExtractorTest, NeverFollowsASymbolicLinkInsideTheTarget) {
  const fs::path outside = dir_.Path() / "outside";
  WriteFile(outside / "victim.txt", "untouched");
  fs::create_directories(out_);
  fs::create_directory_symlink(outside, fs::path(out_) / "folder-link");
  fs::create_symlink(outside / "victim.txt", fs::path(out_) / "file-link");

  const auto archive = BuildZip({
      {.name = "file-link", .content = "replaces the link"},
      {.name = "folder-link/x.txt", .content = "must not leave the target"},
      {.name = "later.txt", .content = "after the failure"},
  });
  EXPECT_FALSE(Extract(archive));

  EXPECT_EQ(ReadFileText(outside / "victim.txt"), "untouched");
  EXPECT_FALSE(fs::exists(outside / "x.txt"));
  EXPECT_FALSE(fs::is_symlink(fs::path(out_) / "file-link"));
  EXPECT_EQ(ReadFileText(fs::path(out_) / "file-link"), "replaces the link");
  EXPECT_FALSE(fs::exists(fs::path(out_) / "later.txt"));
  const auto errors = ErrorLines(log_);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("folder-link: it is a symbolic link"), std::string::npos) << errors[0];
}

TEST_P(ZipExtractorTest, NamesUpToTheFileSystemsLimitUnpack) {
  std::vector<ZipEntry> entries;
  for (size_t length : {241u, 248u, 255u}) {
    entries.push_back({.name = std::string(length, 'n'), .content = std::to_string(length)});
    entries.push_back({.name = "deep/" + std::string(length, 'd'), .content = "deep"});
  }
  ASSERT_TRUE(Extract(BuildZip(entries)));
  for (const auto& entry : entries)
    EXPECT_EQ(ReadFileText(fs::path(out_) / entry.name), entry.content);
}

TEST_P(ZipExtractorTest, EntriesSharingOneBlockAreRefusedBeforeAnythingIsWritten) {
  // 20 entries that all point at one deflated megabyte: a small archive that
  // would unpack to 20 MB.
  const std::string zeros(1 << 20, '\0');
  std::vector<velmora::testing::RawEntry> entries;
  entries.push_back({.name = "0.bin",
                     .payload = velmora::testing::RawDeflate(zeros),
                     .method = 8,
                     .crc = velmora::testing::Crc(zeros),
                     .declaredSize = zeros.size()});
  for (int i = 1; i < 20; ++i) {
    velmora::testing::RawEntry alias;
    alias.name = std::to_string(i) + ".bin";
    alias.crc = entries[0].crc;
    alias.declaredSize = zeros.size();
    alias.sameDataAs = 0;
    entries.push_back(alias);
  }
  const auto archive = velmora::testing::BuildRawZip(entries);
  ASSERT_LT(archive.size(), 5000u);

  EXPECT_FALSE(Extract(archive));
  EXPECT_FALSE(fs::exists(out_));
  const auto errors = ErrorLines(log_);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("share their data"), std::string::npos) << errors[0];
}

TEST_P(ZipExtractorTest, AnEntryMustUnpackToTheSizeItDeclares) {
  const std::string content = "twenty-four bytes of it.";
  const std::string packed = velmora::testing::RawDeflate(content);
  struct Case {
    const char* what;
    std::uint16_t method;
    std::string payload;
    std::uint64_t declared;
    const char* error;
  };
  const Case cases[] = {
      {"deflated, declared smaller", 8, packed, 10, "more than the 10 bytes it declares"},
      {"deflated, declared larger", 8, packed, 100, "unpacks to 24 bytes, not the 100"},
      {"stored, declared larger", 0, content, 100, "declares 100"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const fs::path out = dir.Path() / "out";
    LogCapture log;
    const auto archive = velmora::testing::BuildRawZip({
        {.name = "first.txt", .payload = "1", .crc = velmora::testing::Crc("1"), .declaredSize = 1},
        {.name = "liar.txt",
         .payload = c.payload,
         .method = c.method,
         .crc = velmora::testing::Crc(content),
         .declaredSize = c.declared},
    });
    EXPECT_FALSE(ZipExtractor::Extract(archive, out.string(), false, GetParam()));
    EXPECT_EQ(Tree(out), (std::vector<std::string>{"first.txt"}));
    const auto errors = ErrorLines(log);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("'liar.txt'"), std::string::npos) << errors[0];
    EXPECT_NE(errors[0].find(c.error), std::string::npos) << errors[0];
  }
}

TEST_P(ZipExtractorTest, DeclaredSizesBeyondTheFreeSpaceAreRefusedBeforeAnythingIsWritten) {
  const std::string zeros(4096, '\0');
  const auto archive = velmora::testing::BuildRawZip({
      {.name = "small.txt", .payload = "s", .crc = velmora::testing::Crc("s"), .declaredSize = 1},
      {.name = "huge.bin",
       .payload = velmora::testing::RawDeflate(zeros),
       .method = 8,
       .crc = velmora::testing::Crc(zeros),
       .declaredSize = std::uint64_t{1} << 50},  // a pebibyte
  });
  EXPECT_FALSE(Extract(archive));
  EXPECT_FALSE(fs::exists(out_));
  const auto errors = ErrorLines(log_);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("refused archive: its files need 1125899906842625 bytes"),
            std::string::npos)
      << errors[0];
}

// Injected faults, reset however the test ends.
class InjectedFaults {
 public:
  explicit InjectedFaults(ZipExtractor::TestFaults faults) { ZipExtractor::SetTestFaults(faults); }
  ~InjectedFaults() { ZipExtractor::SetTestFaults({}); }
};

TEST_P(ZipExtractorTest, ThreadsThatCannotStartMeanFewerThreadsAndTheSameResult) {
  std::vector<ZipEntry> entries;
  for (int i = 0; i < 30; ++i) {
    entries.push_back({.name = "f/" + std::to_string(i), .content = std::string(1000 + i, 'c')});
  }
  const auto archive = BuildZip(entries);
  for (unsigned startable : {0u, 1u}) {
    SCOPED_TRACE(startable);
    TempDir dir;
    const fs::path out = dir.Path() / "out";
    ZipExtractor::TestFaults injected;
    injected.startableThreads = startable;
    const InjectedFaults faults(injected);
    EXPECT_TRUE(ZipExtractor::Extract(archive, out.string(), false, GetParam()));
    for (const auto& entry : entries) EXPECT_EQ(ReadFileText(out / entry.name), entry.content);
  }
  EXPECT_TRUE(ErrorLines(log_).empty());
}

TEST_P(ZipExtractorTest, RunningOutOfMemoryFailsTheArchiveWithAMessage) {
  std::vector<ZipEntry> entries;
  for (int i = 0; i < 10; ++i) {
    entries.push_back(
        {.name = std::to_string(i) + ".txt", .content = "entry " + std::to_string(i)});
  }
  ZipExtractor::TestFaults injected;
  injected.outOfMemoryAtEntry = 4;
  const InjectedFaults faults(injected);
  EXPECT_FALSE(Extract(BuildZip(entries)));
  EXPECT_EQ(Tree(out_), (std::vector<std::string>{"0.txt", "1.txt", "2.txt", "3.txt"}));
  const auto errors = ErrorLines(log_);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0], "Error: out of memory while unpacking '4.txt'");
}

INSTANTIATE_TEST_SUITE_P(Threads, ZipExtractorTest, ::testing::Values(1u, 4u, 8u),
                         [](const auto& info) { return std::to_string(info.param) + "Threads"; });

}  // namespace
