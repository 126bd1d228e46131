#pragma once

#include <functional>

#include "engine/CanvasGroup.h"
#include "engine/Component.h"
#include "engine/Ref.h"
#include "engine/Transform.h"

namespace velmora::ui {

// The pop-up animation of a dialog: the panel grows from nothing while the
// backdrop fades in, and shrinks away while it fades out; the end of the
// shrink hides the dialog's object. Checks it runs on the main thread.
class PopUpDialogBox : public velmora::engine::Component {
 public:
  velmora::engine::Ref<velmora::engine::CanvasGroup> background;
  velmora::engine::Ref<velmora::engine::Transform> box;

  // 0.5 s fade (linear) and 0.5 s grow (ease-out-back).
  void Open();
  // Like Open() with the given durations, from the centre of the screen.
  void Open(float backValue, float boxValue);
  // Fade out (linear) and shrink (ease-in-back); when the shrink ends the
  // object is hidden, then `action` runs if set.
  void Close(float backValue, float boxValue, std::function<void()> action);

 private:
  void Animate(double backSeconds, double boxSeconds);
  void onComplete(const std::function<void()>& action);
};

}  // namespace velmora::ui
