#include "ui/DilogBox.h"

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

DilogBox::DilogBox() {
  RegisterOperation("Close_Fun", [this] { Close_Fun(); });
}

void DilogBox::OnEnabled() {
  const auto height = static_cast<float>(GetRuntime().Settings().ScreenHeight());
  background->SetAlpha(0.0f);
  openFade_ = engine::Tween::Fade(*background, 1.0f, kFadeSeconds);
  // On a screen 1920 high the panel starts at y = -1920 and rises to 0.
  box->SetLocalPosition({0.0f, -height, 0.0f});
  openSlide_ = engine::Tween::MoveY(*box, 0.0f, kSlideSeconds);
  openSlide_->SetEase(engine::Ease::OutExpo).SetDelay(kSlideInDelaySeconds);
}

void DilogBox::ClosingDialog() {
  // A slide-in still under way would pull the panel back up while it leaves.
  KillOpening();
  const auto height = static_cast<float>(GetRuntime().Settings().ScreenHeight());
  engine::Tween::Fade(*background, 0.0f, kFadeSeconds);
  engine::Tween::MoveY(*box, -height, kSlideSeconds)
      ->SetEase(engine::Ease::InExpo)
      .OnComplete([self = engine::Ref<DilogBox>(this)] {
        if (DilogBox* dialog = self.get()) dialog->OnComplete();
      });
}

void DilogBox::KillOpening() {
  if (openFade_) openFade_->Kill();
  if (openSlide_) openSlide_->Kill();
  openFade_.reset();
  openSlide_.reset();
}

// The slide itself takes 0.5 s, so the object is deactivated about 1.5 s after ClosingDialog.
void DilogBox::OnComplete() { Schedule("Close_Fun", kHideAfterSlideSeconds); }

void DilogBox::Close_Fun() { Object().SetActive(false); }

}  // namespace velmora::ui
