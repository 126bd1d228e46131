#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace velmora::backend {

// A decoded image: `width` × `height` pixels of 4 bytes (R, G, B, A), rows
// from the top. What the image downloads hand to their callbacks.
struct RgbaImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;  // width * height * 4 bytes

  // Decodes a PNG or JPEG held in memory (told apart by its signature); nullopt
  // for anything else or damaged data. Any thread.
  static std::optional<RgbaImage> Decode(std::string_view bytes);
};

}  // namespace velmora::backend
