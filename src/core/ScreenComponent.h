#pragma once

#include "engine/Component.h"

namespace velmora::core {

// Base of the shell's screen components that show and hide their own object.
class ScreenComponent : public velmora::engine::Component {
 public:
  void Show();
  // Hides the screen object; with `isDestroy` also destroys it.
  void Hide(bool isDestroy);
};

}  // namespace velmora::core
