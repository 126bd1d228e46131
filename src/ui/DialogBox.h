#pragma once

#include <memory>

#include "engine/CanvasGroup.h"
#include "engine/Component.h"
#include "engine/Ref.h"
#include "engine/Transform.h"
#include "engine/Tween.h"

namespace velmora::ui {

// A panel that slides in from below the screen while the backdrop fades in,
// each time its object is shown; Close slides it back down, fades the
// backdrop and hides the object 1 s after the slide ends. Checks it runs on the main thread.
class DialogBox : public velmora::engine::Component {
 public:
  DialogBox();

  velmora::engine::Ref<velmora::engine::CanvasGroup> background;
  velmora::engine::Ref<velmora::engine::Transform> box;

  void Close();

 protected:
  void OnEnabled() override;

 private:
  void OnComplete();
  void HideObject();
  void KillOpening();

  std::shared_ptr<velmora::engine::Tween> openFade_;
  std::shared_ptr<velmora::engine::Tween> openSlide_;
};

}  // namespace velmora::ui
