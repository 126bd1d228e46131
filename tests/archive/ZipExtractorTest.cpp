/*
 * Holds the extractor to what a one-by-one walk in central directory order would give, whatever
 * the number of threads. Most tests build an archive in memory, unpack it into a folder below the
 * fixture's temporary directory, and then compare the tree, the file contents and the log lines.
 * The exact order of log lines and the files left after a failure matter as much as success, since
 * those are where threads could show. The instantiation at the end supplies the thread counts;
 * without it the parameterized tests would not run.
 */
#include "archive/ZipExtractorFixture.h"

namespace {

using namespace velmora::archive::test;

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

  // emptydir and empty are missing because folder entries create nothing; a/b exists only because
  // c.txt needs it. Backslashes in names separate folders just as slashes do.
  EXPECT_EQ(Tree(out_), (std::vector<std::string>{"a/", "a/b/", "a/b/c.txt", "a/d.txt", "top.txt",
                                                  "x/", "x/y/", "x/y/z.txt", "zero.txt"}));
  EXPECT_EQ(ReadFileText(out_ + "/a/b/c.txt"), "deep");
  EXPECT_EQ(ReadFileText(out_ + "/a/d.txt"), "backslashed");
  EXPECT_EQ(ReadFileText(out_ + "/x/y/z.txt"), "all backslashes");
  EXPECT_EQ(ReadFileText(out_ + "/zero.txt"), "");
  // A file's parent folder is logged right before the file. That holds even for a, which came into
  // being along with a/b, while x, merely passed through on the way to x/y, gets no line. top.txt
  // lies directly in the target and has no folder line either.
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
    // Four entries of 3 MB come first; the others take i * 37 bytes, from 148 to 2183.
    const size_t size = i < 4 ? 3'000'000 : static_cast<size_t>(i * 37);
    // Bytes that hardly compress, so the large entries stay within the
    // extractor's compression-ratio limit.
    std::string content(size, '\0');
    // A different start for each entry gives each its own content, the same in every run. It must
    // not be zero, as the shifts and XORs below would then yield nothing but zeros.
    std::uint32_t noise = 2463534242u + static_cast<std::uint32_t>(i);
    for (size_t k = 0; k < size; ++k) {
      noise ^= noise << 13;
      noise ^= noise >> 17;
      noise ^= noise << 5;
      content[k] = static_cast<char>(noise);
    }
    entries.push_back({.name = name, .content = std::move(content)});
    // Every file has a folder of its own, so each entry must log exactly two lines, folder first.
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

    // Lists the parent of the target, not just the target, so a file written one level up would be
    // found. first.txt stays because it precedes the refused name, and after.txt is missing
    // because the walk ended there.
    EXPECT_EQ(Tree(dir.Path()), (std::vector<std::string>{"out/", "out/first.txt"}));
    const auto errors = ErrorLines(log);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find(name), std::string::npos) << errors[0];
    // Together with the single error line above, this rules out lines of any other kind.
    EXPECT_EQ(log.Lines().size(), 1u);
  }
}

TEST_P(ZipExtractorTest, NameThatStaysInsideThroughParentSegmentsIsAccepted) {
  ASSERT_TRUE(Extract(BuildZip({{.name = "a/../b/./c.txt", .content = "c"}})));
  // The name resolves before any folder is made, so a, which it enters and leaves again, is never
  // created.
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
    // Something must follow the prefix, so a failure without a reason does not pass.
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
    // Stored without compression, so its bytes stand in the archive as written and DamageContent
    // can find them by their text.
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
      // Skipping leaves the whole test, but the damaged case comes first in the loop and has been
      // checked by then.
      if (!encrypted) GTEST_SKIP() << "libzip without encryption";
      archive = std::move(*encrypted);
    }
    // An older bad.txt shows whether the failing entry touches its target before its content is
    // known to be good; disk-only.txt shows that files the archive does not name are left alone.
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
    // Looks for names that begin with a dot, in a subfolder by "/." and at the top by the first
    // character; no entry here has such a name, so one would be a leftover.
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
  // The old content is longer than "fresh", so overwriting it without cutting it off would leave a
  // tail behind.
  WriteFile(fs::path(out_) / "a" / "b.txt", "stale and much longer than the new content");
  WriteFile(fs::path(out_) / "disk-only.txt", "mine");
  const auto archive = BuildZip({
      {.name = "a/b.txt", .content = "fresh"},
      {.name = "c.txt", .content = "c"},
  });

  ASSERT_TRUE(Extract(archive));
  const auto first = Tree(out_);
  // The second run meets its own files as existing targets, and must neither fail on them nor add
  // anything to the tree.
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
  // Both names lie below dir_, since a hard link cannot cross file systems. They share one file
  // until the target is replaced.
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
  // Having nothing to write counts as success, and even with debug on, folder entries log nothing.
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
  // In the first two rows the earlier entry becomes a plain file, so the later one cannot use it
  // as a folder. In the third, a/b has made a a folder, which the file a must not replace. Each
  // time the earlier entry wins, though its content may be the slower one to unpack.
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
    // Which thread finishes first varies between runs, so a result that depends on it may show in
    // only some of them.
    for (int run = 0; run < 20; ++run) {
      TempDir dir;
      const fs::path out = dir.Path() / "out";
      LogCapture log;
      EXPECT_FALSE(ZipExtractor::Extract(archive, out.string(), false, GetParam()));
      ASSERT_EQ(Tree(out), c.tree) << "run " << run;
      // A tree of one path means that the first entry is that file, and its content must be
      // complete. In the third row the tree starts with a folder, which cannot be read as text.
      if (c.tree.size() == 1) {
        EXPECT_EQ(ReadFileText(out / c.tree[0]), c.entries[0].content);
      }
      const auto errors = ErrorLines(log);
      ASSERT_EQ(errors.size(), 1u);
      EXPECT_NE(errors[0].find(c.failing), std::string::npos) << errors[0];
    }
  }
}

// A link is treated by its place in the path. As the last part it is replaced by a new regular
// file, and what it pointed to keeps its content; as a folder on the way it is an error, which
// ends the walk before later.txt.
TEST_P(ZipExtractorTest, NeverFollowsASymbolicLinkInsideTheTarget) {
  const fs::path outside = dir_.Path() / "outside";
  WriteFile(outside / "victim.txt", "untouched");
  fs::create_directories(out_);
  fs::create_directory_symlink(outside, fs::path(out_) / "folder-link");
  fs::create_symlink(outside / "victim.txt", fs::path(out_) / "file-link");

  // file-link comes before the failing entry, so its replacement is in place when the walk stops.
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
  // Common file systems allow 255 bytes for one name. A temporary name made by adding to the
  // target's would exceed that for the longer ones: 248 plus 8 is already 256. The limit counts
  // for each part of a path, so "deep/" in front must make no difference.
  for (size_t length : {241u, 248u, 255u}) {
    entries.push_back({.name = std::string(length, 'n'), .content = std::to_string(length)});
    entries.push_back({.name = "deep/" + std::string(length, 'd'), .content = "deep"});
  }
  ASSERT_TRUE(Extract(BuildZip(entries)));
  for (const auto& entry : entries)
    EXPECT_EQ(ReadFileText(fs::path(out_) / entry.name), entry.content);
}

// Runs each test of the suite with one, four and eight threads. The lambda turns the count into
// the name's ending, such as 4Threads; googletest wants these endings unique and free of
// punctuation.
INSTANTIATE_TEST_SUITE_P(Threads, ZipExtractorTest, ::testing::Values(1u, 4u, 8u),
                         [](const auto& info) { return std::to_string(info.param) + "Threads"; });

}  // namespace
