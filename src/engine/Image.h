#pragma once

#include "engine/Color.h"
#include "engine/Component.h"

namespace velmora::engine {

// An image widget; the shell only ever tints it.
class Image : public Component {
 public:
  const Color& GetColor() const { return color_; }
  void SetColor(const Color& color) { color_ = color; }

 private:
  Color color_ = Color::White();
};

}  // namespace velmora::engine
