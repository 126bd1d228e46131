#pragma once

#include <memory>
#include <vector>

#include "engine/Component.h"
#include "engine/FrameSystem.h"

namespace velmora::engine {

class Tween;

// Runs a runtime's tweens once per frame, after the components' per-frame
// step, in the order they were created. It lives on a hidden object that
// survives scene changes, so tweens outlast the scene that started them and
// end with the runtime. Main thread only.
class TweenSystem final : public Component, public FrameSystem {
 public:
  // The runtime's tween system, made on first use.
  static TweenSystem& Of(Runtime& runtime);

  // Tweens added while the tweens are being updated wait for the next frame.
  void Add(std::shared_ptr<Tween> tween);
  size_t ActiveCount() const;
  // Stops every tween without completion callbacks.
  void KillAll();

  void UpdateFrame(double scaledDeltaSeconds) override;

 protected:
  void OnCreated() override;
  void OnDestroyed() override;

 private:
  std::vector<std::shared_ptr<Tween>> tweens_;
  bool registered_ = false;
};

}  // namespace velmora::engine
