#include "ui/Loader.h"

#include "engine/Log.h"
#include "ui/DilogBox.h"

namespace velmora::ui {

namespace engine = velmora::engine;

namespace {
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
  loaing_Text->Object().SetActive(true);
  if (input) {
    loader_Obj->SetActive(true);
    return;
  }
  if (auto* dialog = loader_Obj->GetComponent<DilogBox>()) {
    dialog->ClosingDialog();
  } else {
    engine::Log::Warning("The loading overlay has no closing animation; hiding it at once");
    loader_Obj->SetActive(false);
  }
}

void Loader::OnFrame() {
  if (isActive) rotate_transform->Rotate(kDegreesPerFrame);
}

}  // namespace velmora::ui
