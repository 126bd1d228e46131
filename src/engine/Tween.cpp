/*
 * Builds tweens and carries them from waiting through running to complete or killed. Each factory
 * wraps its target in a starter, and Create registers the tween with the runtime's TweenSystem.
 * The system's frame update calls the starter once the delay is over, then feeds eased progress to
 * the applier it returned, which writes the value to the target.
 */
#include "engine/Tween.h"

#include <stdexcept>
#include <string>

#include "engine/CanvasGroup.h"
#include "engine/FrameClock.h"
#include "engine/Log.h"
#include "engine/MainThread.h"
#include "engine/Runtime.h"
#include "engine/ScreenObject.h"
#include "engine/Transform.h"
#include "engine/TweenSystem.h"

namespace velmora::engine {

namespace {

float Lerp(float from, float to, double t) { return static_cast<float>(from + (to - from) * t); }

}  // namespace

Tween::Tween(std::weak_ptr<void> targetLife, double createdAt, double duration, Starter starter)
    : targetLife_(std::move(targetLife)),
      createdAt_(createdAt),
      duration_(duration),
      starter_(std::move(starter)) {}

std::shared_ptr<Tween> Tween::Create(Runtime& runtime, const EngineObject& target, double duration,
                                     Starter starter) {
  CheckMainThread();
  if (!starter) throw std::invalid_argument("a tween needs a starter");
  // The constructor is private, so std::make_shared could not call it.
  std::shared_ptr<Tween> tween(
      new Tween(target.LifeToken(), runtime.Time(), duration, std::move(starter)));
  TweenSystem::Of(runtime).Add(tween);
  return tween;
}

std::shared_ptr<Tween> Tween::Fade(CanvasGroup& group, float to, double duration) {
  return Create(group.GetRuntime(), group, duration, [&group, to]() -> Applier {
    const float from = group.GetAlpha();
    return [&group, from, to](double t) { group.SetAlpha(Lerp(from, to, t)); };
  });
}

std::shared_ptr<Tween> Tween::Scale(Transform& transform, const Vector3& to, double duration) {
  return Create(transform.GetRuntime(), transform, duration, [&transform, to]() -> Applier {
    const Vector3 from = transform.GetLocalScale();
    return
        [&transform, from, to](double t) { transform.SetLocalScale(Vector3::Lerp(from, to, t)); };
  });
}

std::shared_ptr<Tween> Tween::Move(Transform& transform, const Vector3& to, double duration) {
  return Create(transform.GetRuntime(), transform, duration, [&transform, to]() -> Applier {
    const Vector3 from = transform.GetLocalPosition();
    return [&transform, from, to](double t) {
      transform.SetLocalPosition(Vector3::Lerp(from, to, t));
    };
  });
}

std::shared_ptr<Tween> Tween::MoveY(Transform& transform, float to, double duration) {
  return Create(transform.GetRuntime(), transform, duration, [&transform, to]() -> Applier {
    const float from = transform.GetLocalPosition().y;
    // x and z are read at every step, so another tween may move them meanwhile.
    return [&transform, from, to](double t) {
      Vector3 position = transform.GetLocalPosition();
      position.y = Lerp(from, to, t);
      transform.SetLocalPosition(position);
    };
  });
}

Tween& Tween::SetEase(Ease ease) {
  CheckMainThread();
  if (state_ == State::Waiting) ease_ = ease;
  return *this;
}

Tween& Tween::SetDelay(double seconds) {
  CheckMainThread();
  // A negative or NaN delay fails the comparison and becomes 0.
  if (state_ == State::Waiting) delay_ = seconds > 0.0 ? seconds : 0.0;
  return *this;
}

Tween& Tween::OnComplete(std::function<void()> callback) {
  CheckMainThread();
  onComplete_ = std::move(callback);
  return *this;
}

void Tween::Kill() {
  CheckMainThread();
  // A completed tween stays Complete; killing it only drops the callback.
  if (IsActive()) state_ = State::Killed;
  onComplete_ = nullptr;
}

bool Tween::Update(double now) {
  CheckMainThread();
  if (!IsActive()) return false;
  // Checked before the starter or applier runs, because those made by the factories hold plain
  // references to the target.
  if (targetLife_.expired()) {
    Kill();
    return false;
  }
  const double startAt = createdAt_ + delay_;
  if (state_ == State::Waiting) {
    if (now + kTimeEpsilon < startAt) return true;
    // From here SetEase and SetDelay no longer change anything, even when called by the starter.
    state_ = State::Running;
    applier_ = starter_();
  }
  // Counted from the planned start, not from the first running frame. Created at 2.0 with delay
  // 0.5 and duration 1.0, a first update at 2.6 begins at progress 0.1. The tolerance above can
  // make this slightly negative.
  const double elapsed = now - startAt;
  const bool done = duration_ <= 0.0 || elapsed + kTimeEpsilon >= duration_;
  // The last step bypasses the easing and passes exactly 1.0, which also keeps a zero duration out
  // of the division.
  applier_(done ? 1.0 : Easing::Evaluate(ease_, elapsed / duration_));
  if (!done) return true;
  // Set before the callback runs, so that it sees IsComplete() as true and a Kill from inside it
  // changes no state.
  state_ = State::Complete;
  // Moved out first: the callback may start tweens or drop the last handle.
  auto callback = std::move(onComplete_);
  // A moved-from std::function has an unspecified value, so it is emptied explicitly.
  onComplete_ = nullptr;
  if (callback) {
    try {
      callback();
    } catch (...) {
      Log::Error("A tween's completion callback failed: " +
                 Log::Describe(std::current_exception()));
    }
  }
  return false;
}

}  // namespace velmora::engine
