#include "ui/Loader.h"

#include "engine/Log.h"
#include "ui/DialogBox.h"

namespace velmora::ui {

namespace engine = velmora::engine;

namespace {
// At 60 frames per second this is 300 degrees a second, a full turn in 72 frames.
constexpr float kDegreesPerFrame = -5.0f;
}

engine::Ref<Loader> Loader::Instance;

void Loader::OnCreated() {
  if (!Instance) {
    Instance = this;
  } else if (Instance.get() != this) {
    Object().Destroy();
  }
  Object().MarkSurvivesSceneChanges();
}

void Loader::ShowLoader(bool input) {
  isActive = input;
  loadingText->Object().SetActive(true);
  if (input) {
    overlay->SetActive(true);
    return;
  }
  if (auto* dialog = overlay->GetComponent<DialogBox>()) {
    dialog->Close();
  } else {
    engine::Log::Warning("The loading overlay has no closing animation; hiding it at once");
    overlay->SetActive(false);
  }
}

void Loader::OnFrame() {
  if (isActive) spinner->Rotate(kDegreesPerFrame);
}

}  // namespace velmora::ui
