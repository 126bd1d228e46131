#pragma once

#include "engine/Component.h"
#include "engine/Ref.h"
#include "engine/ScreenObject.h"
#include "engine/Text.h"
#include "engine/Transform.h"

namespace velmora::ui {

// The loading overlay with its turning spinner. The first Loader created
// stays for the whole run; a later one removes its own object. Main thread
// only.
class Loader : public velmora::engine::Component {
 public:
  static velmora::engine::Ref<Loader> Instance;

  velmora::engine::Ref<velmora::engine::Transform> spinner;
  // The overlay; it carries the DialogBox that slides it in and out.
  velmora::engine::Ref<velmora::engine::ScreenObject> overlay;
  velmora::engine::Ref<velmora::engine::Text> loadingText;

  // true shows the overlay (its slide-in plays only when it was hidden);
  // false stops the spinner at once and closes the overlay.
  void ShowLoader(bool input);

  bool IsTurning() const { return isActive; }
  double NextFrameWork() const override {
    return isActive ? engine::kWorkNextFrame : engine::kNoWorkDue;
  }

 protected:
  void OnCreated() override;
  // -5 degrees per frame, not per second, while turning.
  void OnFrame() override;

 private:
  bool isActive = false;
};

}  // namespace velmora::ui
