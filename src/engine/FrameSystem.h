#pragma once

namespace velmora::engine {

// A per-frame service owned outside the component tree (the tween layer, for
// example). Updated after the components' per-frame step and before the timed
// invocations, with the frame's scaled delta time.
class FrameSystem {
 public:
  virtual ~FrameSystem() = default;
  virtual void UpdateFrame(double scaledDeltaSeconds) = 0;
};

}  // namespace velmora::engine
