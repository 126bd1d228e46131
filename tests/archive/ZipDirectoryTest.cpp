/*
 * Checks how a ZIP's central directory is read without unpacking anything: where each entry's
 * header and data lie, the sizes it declares, which damage is refused with which message, and
 * which entries overlap. Archives are built in memory, and the damaged ones are then patched at
 * computed offsets. Those offsets rest on the ZIP layout: a 30-byte local header plus name and
 * data for each entry, then a 46-byte record plus name for each, then a 22-byte end record.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "archive/ZipDirectory.h"
#include "support/ZipFixture.h"

namespace velmora::archive {
namespace {

using Bytes = std::vector<std::uint8_t>;
using testing::BuildRawZip;
using testing::Crc;
using testing::RawEntry;

// The first entry takes 30 + 5 + 5 = 40 bytes and the second 30 + 7 + 6 = 43, so the directory
// starts at 83. Its records take 51 and 53 bytes, which puts the end record at 187 and the
// archive's size at 209.
Bytes TwoEntries() {
  return BuildRawZip({
      {.name = "a.txt", .payload = "alpha", .crc = Crc("alpha"), .declaredSize = 5},
      {.name = "b/c.txt", .payload = "gamma!", .crc = Crc("gamma!"), .declaredSize = 6},
  });
}

// ZIP stores numbers low byte first. The four bytes from `at` on must exist already.
void Put32(Bytes& bytes, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// The archive with a comment of `length` bytes after its end record.
Bytes WithComment(Bytes bytes, std::size_t length) {
  // The comment's length is the end record's last field, so it forms the last two bytes only while
  // the archive has no comment yet.
  const std::size_t lengthField = bytes.size() - 2;
  // The field holds 16 bits: a length of 0x10000 is recorded as 0, with 65536 bytes following all
  // the same.
  bytes[lengthField] = static_cast<std::uint8_t>(length & 0xFF);
  bytes[lengthField + 1] = static_cast<std::uint8_t>((length >> 8) & 0xFF);
  bytes.insert(bytes.end(), length, 'c');
  return bytes;
}

TEST(ZipDirectoryTest, ReadsEachEntrysPlaceAndDeclaredSizesInDirectoryOrder) {
  const Bytes bytes = TwoEntries();
  // 0xFFFF is the longest comment the format allows, which puts the end record as far from the
  // last byte as it can be.
  for (const Bytes& archive : {bytes, WithComment(bytes, 0xFFFF)}) {
    std::string problem;
    const auto directory = ZipDirectory::Read(archive, problem);
    ASSERT_TRUE(directory.has_value()) << problem;
    ASSERT_EQ(directory->Entries().size(), 2u);
    const auto& first = directory->Entries()[0];
    const auto& second = directory->Entries()[1];
    EXPECT_EQ(first.headerOffset, 0u);
    EXPECT_EQ(first.dataOffset, 30u + 5u);
    EXPECT_EQ(std::string(archive.begin() + 35, archive.begin() + 40), "alpha");
    EXPECT_EQ(first.size, 5u);
    EXPECT_EQ(first.crc, Crc("alpha"));
    EXPECT_EQ(second.headerOffset, 40u);
    EXPECT_EQ(second.dataOffset, 40u + 30u + 7u);
    EXPECT_EQ(second.compressedSize, 6u);
    EXPECT_EQ(second.method, 0u);
    EXPECT_EQ(directory->FindOverlap(), std::nullopt);
  }
}

TEST(ZipDirectoryTest, ASizeFromFourGibibytesUpComesFromTheZip64Field) {
  std::string problem;
  const auto directory = ZipDirectory::Read(
      BuildRawZip({{.name = "huge.bin", .payload = "x", .declaredSize = std::uint64_t{1} << 50}}),
      problem);
  ASSERT_TRUE(directory.has_value()) << problem;
  // Read reports the size as declared, a pebibyte, although the payload is a single byte.
  EXPECT_EQ(directory->Entries().at(0).size, std::uint64_t{1} << 50);
  EXPECT_EQ(directory->Entries().at(0).compressedSize, 1u);
}

TEST(ZipDirectoryTest, RefusesADirectoryThatIsMissingDamagedOrPointsOutside) {
  const Bytes good = TwoEntries();
  // 22 bytes is an end record without a comment; one byte less cannot hold one, as the 21-byte row
  // shows.
  const std::size_t end = good.size() - 22;
  const std::size_t central = end - (46 + 5) - (46 + 7);
  struct Case {
    const char* what;
    Bytes bytes;
    std::string problem;
  };
  // Dropping the first 40 bytes leaves the recorded directory at offset 83 with 104 bytes, so it
  // would end at 187 in an archive of only 169.
  std::vector<Case> cases = {
      {"no bytes", {}, "no end of central directory"},
      {"shorter than an end record", Bytes(21, 0), "no end of central directory"},
      {"a comment beyond 64 KiB", WithComment(good, 0x10000), "no end of central directory"},
      {"cut before its directory", Bytes(good.begin() + 40, good.end()),
       "central directory outside the archive"},
  };
  // A third record counted, its room claimed: what lies there is the end record.
  Bytes count = good;
  // Offset 10 of the end record holds the total number of entries and offset 12 the directory's
  // size, raised here from 104 to 150.
  count[end + 10] = 3;
  Put32(count, end + 12, 3 * 46 + 5 + 7);
  // The comment gives the claimed third record its 46 bytes; the end record alone has 22, and the
  // claim would then run past the archive.
  cases.push_back(
      {"a record too many", WithComment(count, 64), "damaged central directory entry 2"});
  Bytes signature = good;
  // Spoils the first signature byte of the second record, which the message counts from zero as
  // entry 1.
  signature[central + 46 + 5] ^= 0xFF;
  cases.push_back({"a damaged second record", signature, "damaged central directory entry 1"});
  Bytes header = good;
  // Offset 42 of a record holds where its local header starts. The true value is 40, so 41 misses
  // the signature by one byte.
  Put32(header, central + 46 + 5 + 42, 41);  // the second entry's local header, off by one
  cases.push_back({"a header offset off by one", header, "entry 1 has no local header"});
  Bytes size = good;
  // Offset 20 of a record holds the compressed size; a mebibyte runs far past these 209 bytes.
  Put32(size, central + 20, 1 << 20);  // the first entry's compressed size
  cases.push_back({"data beyond the bytes", size, "entry 0 lies outside the archive"});
  for (const Case& c : cases) {
    std::string problem;
    EXPECT_EQ(ZipDirectory::Read(c.bytes, problem), std::nullopt) << c.what;
    EXPECT_EQ(problem, c.problem) << c.what;
  }
}

TEST(ZipDirectoryTest, EntriesSharingBytesAreFoundAsTheLowestPair) {
  std::vector<RawEntry> entries = {
      {.name = "0", .payload = "zero", .crc = Crc("zero"), .declaredSize = 4},
      {.name = "1", .payload = "one", .crc = Crc("one"), .declaredSize = 3},
      {.name = "2",
       .payload = "",
       .method = 0,
       .crc = Crc("one"),
       .declaredSize = 3,
       .sameDataAs = 1},
  };
  std::string problem;
  const auto directory = ZipDirectory::Read(BuildRawZip(entries), problem);
  // Shared data does not make Read fail; a caller learns of it only by asking FindOverlap.
  ASSERT_TRUE(directory.has_value()) << problem;
  EXPECT_EQ(directory->FindOverlap(), "1 and 2");
}

}  // namespace
}  // namespace velmora::archive
