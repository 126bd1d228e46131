/*
 * Writes pieces of many sizes through a download writer and compares the file with the bytes
 * given. The writer gathers small pieces before they reach the file, so the tests look at the file
 * after closing it, and expect a disk error from a later call than the one that handed over the
 * bytes.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "net/DownloadWriter.h"
#include "support/TempDir.h"
#include "text/Sha256.h"

namespace velmora::net {
namespace {

constexpr std::size_t kGather = DownloadWriter::kWriteBytes;

std::string Bytes(std::size_t size, unsigned seed = 7) {
  std::string bytes(size, '\0');
  // For seed 7 the bytes run 7, 138, 18 and so on, repeating after 251. That is odd, so pieces
  // swapped or lost at a power-of-two boundary do not match by chance.
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + seed) % 251);
  return bytes;
}

std::string Contents(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(DownloadWriterTest, TheFileHoldsEveryPieceInOrderHoweverThePiecesAreCut) {
  const struct {
    std::size_t size;
    std::size_t piece;
  } table[] = {
      {0, 1},
      {1, 1},
      {100000, 1000},
      {3 * kGather + 5, 16384},
      {3 * kGather, kGather - 1},
      {3 * kGather, kGather},
      {3 * kGather + 1, kGather + 1},
      {kGather / 2 + 3 * kGather, 3 * kGather},
  };
  const velmora::testing::TempDir dir;
  for (const auto& row : table) {
    const auto path = dir.Path() / ("body-" + std::to_string(row.size));
    const std::string bytes = Bytes(row.size);
    DownloadWriter writer(path);
    ASSERT_EQ(writer.Open(), "");
    for (std::size_t at = 0; at < bytes.size(); at += row.piece) {
      // The last piece may be shorter than the others.
      const std::size_t n = std::min(row.piece, bytes.size() - at);
      ASSERT_EQ(writer.Write(bytes.data() + at, n), "");
    }
    // Closed before the checks, since gathered bytes count for the file only once they are
    // written.
    EXPECT_EQ(writer.Close(), "");
    EXPECT_EQ(writer.FileBytes(), row.size);
    EXPECT_EQ(Contents(path), bytes) << row.size << " in pieces of " << row.piece;
  }
}

TEST(DownloadWriterTest, AKeptPartIsContinuedAndARestartLeavesNothingOfWhatWasGathered) {
  const velmora::testing::TempDir dir;
  const auto path = dir.Path() / "part";
  const std::string old = Bytes(1000, 1);
  // The temporary stream is destroyed at the end of this statement, so the 1000 bytes are in the
  // file before the writer opens it.
  std::ofstream(path, std::ios::binary) << old;
  {
    DownloadWriter writer(path, true);
    ASSERT_EQ(writer.Open(), "");
    text::Sha256 hash;
    // Keeps 600 of the 1000 bytes and feeds them to the hash, so that a digest of the whole can go
    // on from there. The 500 bytes that follow make 1100.
    ASSERT_EQ(writer.ContinueAfter(600, hash), "");
    EXPECT_EQ(hash.HexDigest(), text::Sha256::Of(old.substr(0, 600)));
    const std::string rest = Bytes(500, 2);
    ASSERT_EQ(writer.Write(rest.data(), rest.size()), "");
    EXPECT_EQ(writer.Close(), "");
    EXPECT_EQ(writer.FileBytes(), 1100u);
    EXPECT_EQ(Contents(path), old.substr(0, 600) + rest);
  }
  DownloadWriter writer(path, true);
  ASSERT_EQ(writer.Open(), "");
  // The file holds 1100 bytes from the block above; after the restart only the 300 fresh ones may
  // remain.
  ASSERT_EQ(writer.Restart(), "");
  const std::string fresh = Bytes(300, 3);
  ASSERT_EQ(writer.Write(fresh.data(), fresh.size()), "");
  EXPECT_EQ(writer.Close(), "");
  EXPECT_EQ(Contents(path), fresh);
}

// Gathered pieces reach the file later: their failure is reported then, and
// the bytes the file holds say what it took.
TEST(DownloadWriterTest, AFailureOfGatheredPiecesIsReportedByALaterCallOrByClose) {
  // This device can be opened, but each write to it fails for lack of space.
  ASSERT_TRUE(std::filesystem::exists("/dev/full"));
  const std::string kFull = "Failed writing to /dev/full: No space left on device";
  const std::string small = Bytes(100);
  {
    DownloadWriter writer("/dev/full");
    ASSERT_EQ(writer.Open(), "");
    EXPECT_EQ(writer.Write(small.data(), small.size()), "");
    EXPECT_EQ(writer.Close(), kFull);
    EXPECT_EQ(writer.FileBytes(), 0u);
  }
  const std::string large = Bytes(kGather);
  DownloadWriter writer("/dev/full");
  ASSERT_EQ(writer.Open(), "");
  EXPECT_EQ(writer.Write(small.data(), small.size()), "");
  // With the 100 bytes already gathered this goes past the gathering size, so the writer has to
  // write now and the failure surfaces here instead of in Close.
  EXPECT_EQ(writer.Write(large.data(), large.size()), kFull);
  EXPECT_EQ(writer.FileBytes(), 0u);
}

}  // namespace
}  // namespace velmora::net
