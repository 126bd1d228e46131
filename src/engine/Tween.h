#pragma once

#include <functional>
#include <memory>

#include "engine/Easing.h"
#include "engine/Vector3.h"

namespace velmora::engine {

class CanvasGroup;
class EngineObject;
class Runtime;
class Transform;

// One value animation, run by the runtime's TweenSystem in scaled time. The
// value it starts from is read when it begins (after its delay), so whatever
// set the value between creation and start is taken into account. A tween
// whose target is destroyed ends silently, without its completion callback.
// Checks it runs on the main thread.
class Tween : public std::enable_shared_from_this<Tween> {
 public:
  using Applier = std::function<void(double easedProgress)>;
  // Reads the start value and returns what applies a point between it and
  // the end value.
  using Starter = std::function<Applier()>;

  // A tween of `duration` scaled seconds on `target`, added to the runtime of
  // the target's object. A non-positive duration jumps to the end value and
  // completes at the tween's next update.
  static std::shared_ptr<Tween> Create(Runtime& runtime, const EngineObject& target,
                                       double duration, Starter starter);

  // The canvas group's opacity to `to`.
  static std::shared_ptr<Tween> Fade(CanvasGroup& group, float to, double duration);
  // The transform's local scale to `to`.
  static std::shared_ptr<Tween> Scale(Transform& transform, const Vector3& to, double duration);
  // The transform's local position to `to`.
  static std::shared_ptr<Tween> Move(Transform& transform, const Vector3& to, double duration);
  // Only the y of the transform's local position to `to`.
  static std::shared_ptr<Tween> MoveY(Transform& transform, float to, double duration);

  // Linear unless set; settable until the tween has begun.
  Tween& SetEase(Ease ease);
  // Scaled seconds before the tween begins; settable until it has begun.
  Tween& SetDelay(double seconds);
  // Runs once, right after the end value has been applied.
  Tween& OnComplete(std::function<void()> callback);

  // Stops the tween where it is; no completion callback.
  void Kill();

  bool IsActive() const { return state_ == State::Waiting || state_ == State::Running; }
  bool IsComplete() const { return state_ == State::Complete; }
  Ease GetEase() const { return ease_; }
  double Duration() const { return duration_; }
  double Delay() const { return delay_; }

 private:
  friend class TweenSystem;
  enum class State { Waiting, Running, Complete, Killed };

  Tween(std::weak_ptr<void> targetLife, double createdAt, double duration, Starter starter);

  // Brings the tween to scaled time `now`; returns whether it is still active.
  bool Update(double now);

  std::weak_ptr<void> targetLife_;
  double createdAt_;
  double duration_;
  double delay_ = 0.0;
  Ease ease_ = Ease::Linear;
  Starter starter_;
  Applier applier_;
  std::function<void()> onComplete_;
  State state_ = State::Waiting;
};

}  // namespace velmora::engine
