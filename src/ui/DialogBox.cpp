#include "ui/DialogBox.h"

#include "engine/MainThread.h"
#include "engine/Runtime.h"
#include "engine/ScreenObject.h"

namespace velmora::ui {

namespace engine = velmora::engine;

namespace {
constexpr double kFadeSeconds = 0.5;
constexpr double kSlideSeconds = 0.5;
constexpr double kSlideInDelaySeconds = 0.1;
constexpr double kHideAfterSlideSeconds = 1.0;
}  // namespace

DialogBox::DialogBox() {
  engine::CheckMainThread();
  RegisterOperation("HideObject", [this] { HideObject(); });
}

void DialogBox::OnEnabled() {
  const auto height = static_cast<float>(GetRuntime().Settings().ScreenHeight());
  background->SetAlpha(0.0f);
  openFade_ = engine::Tween::Fade(*background, 1.0f, kFadeSeconds);
  box->SetLocalPosition({0.0f, -height, 0.0f});
  openSlide_ = engine::Tween::MoveY(*box, 0.0f, kSlideSeconds);
  openSlide_->SetEase(engine::Ease::OutExpo).SetDelay(kSlideInDelaySeconds);
}

void DialogBox::Close() {
  engine::CheckMainThread();
  // A slide-in still under way would pull the panel back up while it leaves.
  KillOpening();
  const auto height = static_cast<float>(GetRuntime().Settings().ScreenHeight());
  engine::Tween::Fade(*background, 0.0f, kFadeSeconds);
  engine::Tween::MoveY(*box, -height, kSlideSeconds)
      ->SetEase(engine::Ease::InExpo)
      .OnComplete([self = engine::Ref<DialogBox>(this)] {
        if (DialogBox* dialog = self.get()) dialog->OnComplete();
      });
}

void DialogBox::KillOpening() {
  if (openFade_) openFade_->Kill();
  if (openSlide_) openSlide_->Kill();
  openFade_.reset();
  openSlide_.reset();
}

void DialogBox::OnComplete() { Schedule("HideObject", kHideAfterSlideSeconds); }

void DialogBox::HideObject() { Object().SetActive(false); }

}  // namespace velmora::ui
