/*
 * Checks SHA-256 digests of text fed whole or in pieces, the digest of a file against that of its
 * bytes, and the comparison of an expected digest with an actual one. Digests come out as 64
 * lowercase hex digits, while the comparison takes either letter case.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "text/Sha256.h"

namespace velmora::text {
namespace {

// FIPS 180-2 test vectors.
constexpr const char* kEmpty = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
constexpr const char* kAbc = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

TEST(Sha256Test, DigestsOfKnownInputsWholeOrInPieces) {
  EXPECT_EQ(Sha256::Of(""), kEmpty);
  EXPECT_EQ(Sha256::Of("abc"), kAbc);
  Sha256 pieces;
  pieces.Update(std::string_view("a"));
  EXPECT_EQ(pieces.HexDigest(), Sha256::Of("a"));  // the stream goes on after a digest
  pieces.Update(std::string_view("b"));
  pieces.Update(std::string_view("c"));
  EXPECT_EQ(pieces.HexDigest(), kAbc);
}

TEST(Sha256Test, FileDigestEqualsTheDigestOfItsBytes) {
  const auto path =
      std::filesystem::temp_directory_path() /
      ("sha256-test-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
  // 204807 bytes is no multiple of the 64-byte hash block, so the last block is partial.
  std::string bytes(200 * 1024 + 7, '\0');
  // The values repeat every 251 bytes, a prime, so chunks of a power-of-two size that were swapped
  // or read twice would change the digest.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 31 % 251);
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before OfFile reads it.
  std::ofstream(path, std::ios::binary) << bytes;
  EXPECT_EQ(Sha256::OfFile(path.string()), Sha256::Of(bytes));
  std::filesystem::remove(path);
  // The file is gone by now: a missing file has to throw, not yield the digest of empty input.
  EXPECT_THROW(Sha256::OfFile(path.string()), std::runtime_error);
}

TEST(Sha256Test, OnlySixtyFourHexDigitsOfTheSameDigestMatch) {
  const std::string upper = "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD";
  struct Case {
    std::string expected;
    bool matches;
  };
  const Case cases[] = {
      {kAbc, true},
      {upper, true},
      {kEmpty, false},                           // another digest
      {std::string(kAbc).substr(0, 63), false},  // too short
      {std::string(kAbc) + "0", false},          // too long
      {"g" + std::string(kAbc).substr(1), false},
      {"", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Sha256::Matches(c.expected, kAbc), c.matches) << c.expected;
  }
  EXPECT_TRUE(Sha256::IsHexDigest(upper));
  EXPECT_FALSE(Sha256::IsHexDigest(" " + std::string(kAbc).substr(1)));
}

}  // namespace
}  // namespace velmora::text
