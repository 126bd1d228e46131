#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "backend/ImageFixture.h"
#include "backend/RgbaImage.h"

namespace velmora::backend {
namespace {

using velmora::testing::EncodePng;
using velmora::testing::EncodeSolidJpeg;

TEST(RgbaImageTest, DecodesAPngToExactRgbaRowsFromTheTop) {
  // Two rows of three pixels, each different, one of them half transparent.
  const std::vector<std::uint8_t> pixels = {
      255, 0,  0,  255, 0,  255, 0,  255, 0,   0,   255, 255,  //
      10,  20, 30, 128, 40, 50,  60, 0,   255, 255, 255, 255,
  };
  const auto image = RgbaImage::Decode(EncodePng(3, 2, pixels));
  ASSERT_TRUE(image);
  EXPECT_EQ(image->width, 3);
  EXPECT_EQ(image->height, 2);
  EXPECT_EQ(image->pixels, pixels);
}

TEST(RgbaImageTest, DecodesAJpegWithOpaqueAlpha) {
  const auto image = RgbaImage::Decode(EncodeSolidJpeg(16, 9, 200, 40, 90));
  ASSERT_TRUE(image);
  EXPECT_EQ(image->width, 16);
  EXPECT_EQ(image->height, 9);
  ASSERT_EQ(image->pixels.size(), 16u * 9u * 4u);
  for (size_t i = 0; i < image->pixels.size(); i += 4) {
    // Lossy, but a solid colour at the best quality stays within a few steps.
    EXPECT_NEAR(image->pixels[i], 200, 4) << i;
    EXPECT_NEAR(image->pixels[i + 1], 40, 4) << i;
    EXPECT_NEAR(image->pixels[i + 2], 90, 4) << i;
    EXPECT_EQ(image->pixels[i + 3], 255) << i;
  }
}

TEST(RgbaImageTest, RefusesWhatIsNotAWholePngOrJpeg) {
  const std::string png = EncodePng(4, 4, std::vector<std::uint8_t>(64, 7));
  // Large enough that half of it still holds every header and part of the scan.
  const std::string jpeg = EncodeSolidJpeg(256, 256, 1, 2, 3);
  const std::vector<std::pair<const char*, std::string>> inputs = {
      {"empty", ""},
      {"text", "<html>not found</html>"},
      {"gif signature", "GIF89a\x01\x00\x01\x00"},
      {"png signature only", png.substr(0, 8)},
      {"png cut in half", png.substr(0, png.size() / 2)},
      {"jpeg signature only", jpeg.substr(0, 3)},
      {"jpeg header only", jpeg.substr(0, 200)},
      {"jpeg cut in half", jpeg.substr(0, jpeg.size() / 2)},
  };
  for (const auto& [name, bytes] : inputs) {
    EXPECT_FALSE(RgbaImage::Decode(bytes)) << name;
  }
}

}  // namespace
}  // namespace velmora::backend
