#pragma once

namespace Velmora::Extra {

// An RGBA colour, each component from 0 to 1.
struct Color {
  float r = 0.0f;
  float g = 0.0f;
  float b = 0.0f;
  float a = 1.0f;
  bool operator==(const Color&) const = default;
};

}  // namespace Velmora::Extra
