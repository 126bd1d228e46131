#include "ui/AlertLayout.h"

#include "engine/MainThread.h"
#include "ui/Alert.h"
#include "ui/PopUpDialogBox.h"

namespace velmora::ui {

namespace engine = velmora::engine;

namespace {

engine::Text& CaptionedButton(engine::ScreenObject& box, std::string name,
                              engine::Ref<engine::Button>& button) {
  auto& object = box.CreateChild(name);
  button = &object.AddComponent<engine::Button>();
  return object.CreateChild("Caption").AddComponent<engine::Text>(std::move(name));
}

}  // namespace

AlertLayout AlertLayout::Build(engine::ScreenObject& parent) {
  engine::CheckMainThread();
  AlertLayout layout;
  auto& box = parent.CreateChild("Alert");
  box.SetActive(false);
  layout.object = &box;
  auto& alert = box.AddComponent<Alert>();
  layout.alert = &alert;
  auto& dialog = box.AddComponent<PopUpDialogBox>();
  layout.dialog = &dialog;
  layout.backdrop = &box.AddComponent<engine::CanvasGroup>();
  dialog.background = layout.backdrop;
  layout.panel = &box.CreateChild("Panel").AddComponent<engine::Transform>();
  dialog.box = layout.panel;
  alert.headerText = &box.CreateChild("Header").AddComponent<engine::Text>();
  alert.messageText = &box.CreateChild("Message").AddComponent<engine::Text>();
  layout.okCaption = &CaptionedButton(box, "OK", alert.okButton);
  layout.closeCaption = &CaptionedButton(box, "Close", alert.closeButton);
  return layout;
}

}  // namespace velmora::ui
