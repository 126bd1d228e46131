#pragma once

#include <memory>
#include <vector>

#include "engine/Component.h"
#include "engine/FrameHookHandle.h"

namespace velmora::engine {

class Tween;

// Runs a runtime's tweens once per frame, after the components' per-frame
// step, in the order they were created. It lives on a hidden object that
// survives scene changes, so tweens outlast the scene that started them and
// end with the runtime. Checks it runs on the main thread.
class TweenSystem final : public Component {
 public:
  // The runtime's tween system, made on first use.
  static TweenSystem& Of(Runtime& runtime);

  // Tweens added while the tweens are being updated wait for the next frame.
  void Add(std::shared_ptr<Tween> tween);
  size_t ActiveCount() const;
  // Stops every tween without completion callbacks.
  void KillAll();

  // Advances every tween to the runtime's scaled time; the runtime calls it
  // once per frame as one of its frame systems.
  void UpdateFrame();

 protected:
  void OnCreated() override;
  void OnDestroyed() override;

 private:
  std::vector<std::shared_ptr<Tween>> tweens_;
  FrameHookHandle frameHook_;
};

}  // namespace velmora::engine
