// The extractor's limits: shared blocks, declared sizes, free space, and
// threads or memory that run out. Instantiated with the rest of the suite.
#include "archive/ZipExtractorFixture.h"

namespace {

using namespace velmora::archive::test;

TEST_P(ZipExtractorTest, EntriesSharingOneBlockAreRefusedBeforeAnythingIsWritten) {
  // 20 entries that all point at one deflated megabyte: a small archive that
  // would unpack to 20 MB.
  const std::string zeros(1 << 20, '\0');
  std::vector<velmora::testing::RawEntry> entries;
  // Method 8 is DEFLATE. ZIP holds the raw stream, with no zlib or gzip wrapper around it.
  entries.push_back({.name = "0.bin",
                     .payload = velmora::testing::RawDeflate(zeros),
                     .method = 8,
                     .crc = velmora::testing::Crc(zeros),
                     .declaredSize = zeros.size()});
  // Each alias carries the right CRC and size for the shared block, so only the sharing itself is
  // left as a reason to refuse.
  for (int i = 1; i < 20; ++i) {
    velmora::testing::RawEntry alias;
    alias.name = std::to_string(i) + ".bin";
    alias.crc = entries[0].crc;
    alias.declaredSize = zeros.size();
    alias.sameDataAs = 0;
    entries.push_back(alias);
  }
  const auto archive = velmora::testing::BuildRawZip(entries);
  // Guards the test's own premise: if the archive were not tiny, the refusal would say little
  // about shared blocks.
  ASSERT_LT(archive.size(), 5000u);

  EXPECT_FALSE(Extract(archive));
  EXPECT_FALSE(fs::exists(out_));
  const auto errors = ErrorLines(log_);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("share their data"), std::string::npos) << errors[0];
}

// The content is 24 bytes long and its CRC is right in each row, so the declared size is the only
// thing wrong. A declared 10 is exceeded while unpacking, and a declared 100 is found wanting once
// the data ends at 24. A stored entry is held to the same rule.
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
    // The mismatch ends the walk at its entry instead of refusing the archive up front: the file
    // before it stays, and nothing of liar.txt is left, not even the bytes that fitted.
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
  // Lifts the total and the ratio limit, so neither can refuse the archive before the free space
  // is looked at. The test relies on a disk with less than a pebibyte free.
  const ExtractionLimits unlimited{.maxTotalBytes = UINT64_MAX, .maxRatio = UINT64_MAX};
  const auto refused = ZipExtractor::Extract(archive, out_, false, GetParam(), unlimited);
  EXPECT_FALSE(refused);
  EXPECT_EQ(refused.Party(), ZipExtractor::kNoSpace);
  // The message asks for more than the declared bytes. In units of 2^20 bytes those are
  // 1073741824, and 1140850705 is a sixteenth more plus 17. The log line below names the bare sum
  // instead, 2^50 + 1 with the one byte of small.txt.
  EXPECT_NE(refused.Message().find("not enough free space: 1140850705 MB needed, "),
            std::string::npos)
      << refused.Message();
  EXPECT_FALSE(fs::exists(out_));
  const auto errors = ErrorLines(log_);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("refused archive: its files need 1125899906842625 bytes"),
            std::string::npos)
      << errors[0];
}

// A raw entry of `content`, deflated or stored as named.
velmora::testing::RawEntry Entry(const std::string& name, const std::string& content,
                                 bool deflated = true) {
  // The CRC and the declared size describe the unpacked content, not the payload, so an entry made
  // here tells the truth about itself.
  return {.name = name,
          .payload = deflated ? velmora::testing::RawDeflate(content) : content,
          .method = static_cast<std::uint16_t>(deflated ? 8 : 0),
          .crc = velmora::testing::Crc(content),
          .declaredSize = content.size()};
}

// Pairs of rows mark both sides of a limit. 600 + 600 bytes pass the allowed 1000 while 500 + 500
// meet it exactly and unpack. Zeros deflate to far less than a 200th, which is accepted at exactly
// kRatioFreeBytes and refused at twice that size.
TEST_P(ZipExtractorTest, AnArchiveBeyondTheLimitsIsRefusedWholeBeforeAnythingIsWritten) {
  const std::string mebibyte(ExtractionLimits::kRatioFreeBytes, '\0');
  // Names are compared after they are resolved, so d/e.txt and d\e.txt collide, but the message
  // quotes the later entry as the archive spells it.
  const struct Row {
    const char* what;
    std::vector<velmora::testing::RawEntry> entries;
    std::uint64_t maxTotal;
    const char* refusal;  // "" when the archive unpacks
  } rows[] = {
      {"a large entry compressed past the ratio",
       {Entry("first.txt", "1"), Entry("bomb.bin", mebibyte + mebibyte)},
       ExtractionLimits::kDefaultMaxTotalBytes,
       "refused archive: entry 'bomb.bin' is compressed more than 200:1"},
      {"an entry of exactly the ratio-free size, compressed any amount",
       {Entry("zeros.bin", mebibyte)},
       ExtractionLimits::kDefaultMaxTotalBytes,
       ""},
      {"files that declare more than the total",
       {Entry("a.txt", std::string(600, 'a'), false), Entry("b.txt", std::string(600, 'b'), false)},
       1000,
       "refused archive: its files unpack to more than the 1000 bytes allowed"},
      {"files that declare the total exactly",
       {Entry("a.txt", std::string(500, 'a'), false), Entry("b.txt", std::string(500, 'b'), false)},
       1000,
       ""},
      {"one name twice",
       {Entry("a.txt", "one"), Entry("b.txt", "two"), Entry("a.txt", "three")},
       ExtractionLimits::kDefaultMaxTotalBytes,
       "refused archive: more than one entry is named 'a.txt'"},
      {"one path twice, once with backslashes",
       {Entry("d/e.txt", "one"), Entry("d\\e.txt", "two")},
       ExtractionLimits::kDefaultMaxTotalBytes,
       "refused archive: more than one entry is named 'd\\e.txt'"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    TempDir dir;
    const fs::path out = dir.Path() / "out";
    LogCapture log;
    const auto archive = velmora::testing::BuildRawZip(row.entries);
    const auto result = ZipExtractor::Extract(archive, out.string(), false, GetParam(),
                                              ExtractionLimits{.maxTotalBytes = row.maxTotal});
    const auto errors = ErrorLines(log);
    if (std::string(row.refusal).empty()) {
      EXPECT_TRUE(result) << result;
      EXPECT_TRUE(errors.empty());
      continue;
    }
    EXPECT_FALSE(result);
    EXPECT_EQ(result.Party(), ZipExtractor::kRefused);
    EXPECT_EQ(result.Message(), row.refusal);
    // Holds for the harmless entries too: first.txt comes before bomb.bin and still must not
    // appear, unlike a fault met during the walk, which leaves the earlier files in place.
    EXPECT_FALSE(fs::exists(out));
    EXPECT_EQ(errors, std::vector<std::string>{"Error: " + std::string(row.refusal)});
  }
}

// Injected faults, reset however the test ends.
class InjectedFaults {
 public:
  // The faults belong to the ZipExtractor class, not to one call, so left in place they would
  // reach later tests. The destructor sets the defaults, not the previous faults, so two of these
  // must not be nested.
  explicit InjectedFaults(ZipExtractor::TestFaults faults) { ZipExtractor::SetTestFaults(faults); }
  ~InjectedFaults() { ZipExtractor::SetTestFaults({}); }
};

TEST_P(ZipExtractorTest, ThreadsThatCannotStartMeanFewerThreadsAndTheSameResult) {
  std::vector<ZipEntry> entries;
  // Sizes run from 1000 to 1029 bytes, so contents handed to the wrong file would show.
  for (int i = 0; i < 30; ++i) {
    entries.push_back({.name = "f/" + std::to_string(i), .content = std::string(1000 + i, 'c')});
  }
  const auto archive = BuildZip(entries);
  // With 0 no further thread can start, and the calling thread has to unpack everything by itself.
  for (unsigned startable : {0u, 1u}) {
    SCOPED_TRACE(startable);
    TempDir dir;
    const fs::path out = dir.Path() / "out";
    ZipExtractor::TestFaults injected;
    injected.startableThreads = startable;
    // Lives for one round of the loop, so the faults are reset before the next value is injected.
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
  // Counts entries from zero, so the fault strikes 4.txt.
  injected.outOfMemoryAtEntry = 4;
  const InjectedFaults faults(injected);
  EXPECT_FALSE(Extract(BuildZip(entries)));
  // With several threads, entries after the fourth may have been unpacked already; they still must
  // not reach the disk.
  EXPECT_EQ(Tree(out_), (std::vector<std::string>{"0.txt", "1.txt", "2.txt", "3.txt"}));
  const auto errors = ErrorLines(log_);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0], "Error: out of memory while unpacking '4.txt'");
}

}  // namespace
