/*
 * Compares the digest of a stream hashed in the background with the plain SHA-256 of the same
 * bytes, for sizes and cuts around the block size, and for a stream that goes on after a digest
 * was taken.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/BackgroundSha256.h"
#include "text/Sha256.h"

namespace velmora::net {
namespace {

constexpr std::size_t kBlock = BackgroundSha256::kBlockBytes;

// Bytes that differ from block to block, so a block hashed twice, skipped or
// out of order changes the digest.
std::string Stream(std::size_t size) {
  // A xorshift generator with a fixed, non-zero seed: each run gets the same bytes, and a zero
  // state would produce nothing but zeros.
  std::string bytes(size, '\0');
  std::uint32_t x = 2463534242u;
  for (char& c : bytes) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = static_cast<char>(x);
  }
  return bytes;
}

TEST(BackgroundSha256Test, TheDigestIsTheWholeStreamsHoweverItIsFed) {
  // Three times the pending limit, so feeding can run ahead of the hashing, plus 17 bytes that
  // leave a partial last block.
  const std::size_t many = kBlock * (BackgroundSha256::kMaxPendingBlocks * 3) + 17;
  const struct {
    std::size_t size;
    std::size_t piece;
  } table[] = {
      {0, 1},
      {1, 1},
      {kBlock - 1, 4096},
      {kBlock, kBlock},
      {kBlock + 1, 16384},
      {many, 16384},
      {many, 1000003},
      {many, many},
      {3 * kBlock, kBlock / 2 + 1},
  };
  for (const auto& row : table) {
    const std::string bytes = Stream(row.size);
    BackgroundSha256 hash;
    for (std::size_t at = 0; at < bytes.size(); at += row.piece) {
      hash.Update(std::string_view(bytes).substr(at, row.piece));
    }
    EXPECT_EQ(hash.HexDigest(), text::Sha256::Of(bytes))
        << "size " << row.size << ", pieces of " << row.piece;
  }
}

TEST(BackgroundSha256Test, TheStreamGoesOnAfterADigestAndAfterItsHashIsFedDirectly) {
  const std::string bytes = Stream(5 * kBlock + 123);
  const std::string_view all(bytes);
  BackgroundSha256 hash;
  // A kept part fed directly first, as a resumed download does.
  hash.Settled().Update(all.substr(0, kBlock / 3));
  hash.Update(all.substr(kBlock / 3, 2 * kBlock));
  // Taking a digest midway must not finish the hash, as the rest of the stream is added after it.
  EXPECT_EQ(hash.HexDigest(), text::Sha256::Of(all.substr(0, kBlock / 3 + 2 * kBlock)));
  hash.Update(all.substr(kBlock / 3 + 2 * kBlock));
  EXPECT_EQ(hash.HexDigest(), text::Sha256::Of(bytes));
}

}  // namespace
}  // namespace velmora::net
