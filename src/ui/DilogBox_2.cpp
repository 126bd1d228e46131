#include "ui/DilogBox_2.h"

#include "engine/ScreenObject.h"
#include "engine/Tween.h"

namespace velmora::ui {

namespace engine = velmora::engine;

namespace {
constexpr double kDefaultSeconds = 0.5;
}

void DilogBox_2::Open() { Animate(kDefaultSeconds, kDefaultSeconds); }

void DilogBox_2::Open(float backValue, float boxValue) {
  box->SetLocalPosition(engine::Vector3::Zero());
  Animate(backValue, boxValue);
}

void DilogBox_2::Animate(double backSeconds, double boxSeconds) {
  box->SetLocalScale(engine::Vector3::Zero());
  background->SetAlpha(0.0f);
  engine::Tween::Fade(*background, 1.0f, backSeconds);
  engine::Tween::Scale(*box, engine::Vector3::One(), boxSeconds)->SetEase(engine::Ease::OutBack);
}

void DilogBox_2::Close(float backValue, float boxValue, std::function<void()> action) {
  engine::Tween::Fade(*background, 0.0f, backValue);
  // The shrink, not the fade, decides when closing ends: with backValue 0.5 and boxValue 0.2 the
  // object is hidden at 0.2 s, in mid-fade.
  engine::Tween::Scale(*box, engine::Vector3::Zero(), boxValue)
      ->SetEase(engine::Ease::InBack)
      .OnComplete([self = engine::Ref<DilogBox_2>(this), action = std::move(action)] {
        if (DilogBox_2* dialog = self.get()) dialog->onComplete(action);
      });
}

void DilogBox_2::onComplete(const std::function<void()>& action) {
  // Hidden before the action runs, so an action that shows this dialog again is not undone here.
  Object().SetActive(false);
  if (action) action();
}

}  // namespace velmora::ui
