#pragma once

#include "engine/Button.h"
#include "engine/CanvasGroup.h"
#include "engine/ScreenObject.h"
#include "engine/Text.h"
#include "engine/Transform.h"

namespace velmora::ui {

class Alert;
class PopUpDialogBox;

// The alert box as the shell lays it out, the one builder every screen and
// fixture uses: under `parent`, a hidden object "Alert" carrying the Alert,
// its PopUpDialogBox and the backdrop's CanvasGroup, with the panel
// ("Panel"), the header and message texts and the captioned "OK" and
// "Close" buttons below it. Every field of the Alert and the PopUpDialogBox
// is wired. The box is hidden, so nothing of it is created before it is
// first shown. Checks it runs on the main thread.
struct AlertLayout {
  velmora::engine::ScreenObject* object = nullptr;
  Alert* alert = nullptr;
  PopUpDialogBox* dialog = nullptr;
  velmora::engine::CanvasGroup* backdrop = nullptr;
  velmora::engine::Transform* panel = nullptr;
  velmora::engine::Text* okCaption = nullptr;
  velmora::engine::Text* closeCaption = nullptr;

  static AlertLayout Build(velmora::engine::ScreenObject& parent);
};

}  // namespace velmora::ui
