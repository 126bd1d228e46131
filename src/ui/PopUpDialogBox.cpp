#include "ui/PopUpDialogBox.h"

#include "engine/MainThread.h"
#include "engine/ScreenObject.h"
#include "engine/Tween.h"

namespace velmora::ui {

namespace engine = velmora::engine;

namespace {
constexpr double kDefaultSeconds = 0.5;
}

void PopUpDialogBox::Open() { Animate(kDefaultSeconds, kDefaultSeconds); }

void PopUpDialogBox::Open(float backValue, float boxValue) {
  engine::CheckMainThread();
  box->SetLocalPosition(engine::Vector3::Zero());
  Animate(backValue, boxValue);
}

void PopUpDialogBox::Animate(double backSeconds, double boxSeconds) {
  box->SetLocalScale(engine::Vector3::Zero());
  background->SetAlpha(0.0f);
  engine::Tween::Fade(*background, 1.0f, backSeconds);
  engine::Tween::Scale(*box, engine::Vector3::One(), boxSeconds)->SetEase(engine::Ease::OutBack);
}

void PopUpDialogBox::Close(float backValue, float boxValue, std::function<void()> action) {
  engine::CheckMainThread();
  engine::Tween::Fade(*background, 0.0f, backValue);
  engine::Tween::Scale(*box, engine::Vector3::Zero(), boxValue)
      ->SetEase(engine::Ease::InBack)
      .OnComplete([self = engine::Ref<PopUpDialogBox>(this), action = std::move(action)] {
        if (PopUpDialogBox* dialog = self.get()) dialog->onComplete(action);
      });
}

void PopUpDialogBox::onComplete(const std::function<void()>& action) {
  Object().SetActive(false);
  if (action) action();
}

}  // namespace velmora::ui
