/*
 * Drives tweens of alpha, position and scale frame by frame through a virtual clock, and checks
 * the values, callbacks and active count they leave behind. Starting a tween changes nothing yet;
 * the runtime's tween system applies it in later frames, so a test sets a start value, starts the
 * tween, runs frames and then looks. Callbacks capture test locals by reference, so those locals
 * have to outlive the frames that may call them. The last test builds its own runtimes, since it
 * is about a system ending with its runtime.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/CanvasGroup.h"
#include "engine/FrameClock.h"
#include "engine/Runtime.h"
#include "engine/Transform.h"
#include "engine/Tween.h"
#include "engine/TweenSystem.h"
#include "engine/VirtualClock.h"
#include "support/LogCapture.h"

namespace velmora::engine {
namespace {

// Frames of 0.01 s, so that times in the tests fall on frame boundaries.
class TweenTest : public ::testing::Test {
 protected:
  TweenTest() {
    runtime.Settings().SetTargetFrameRate(100);
    auto& object = runtime.CreateObject("Panel");
    group = &object.AddComponent<CanvasGroup>();
    transform = &object.AddComponent<Transform>();
  }

  // Runs frames until the scaled time is `seconds` after the start of the test.
  void RunTo(double seconds) {
    while (runtime.Time() < seconds - kClockSpanEpsilon) clock.RunFrames(1);
  }

  Runtime runtime;
  // Built from the runtime, so it has to stay declared after it: members are initialised in
  // declaration order.
  VirtualClock clock{runtime};
  CanvasGroup* group = nullptr;
  Transform* transform = nullptr;
};

TEST_F(TweenTest, LinearFadeFollowsScaledTimeAndCompletesOnceAtItsEnd) {
  group->SetAlpha(0.0f);
  int completions = 0;
  auto tween = Tween::Fade(*group, 1.0f, 0.5);
  tween->OnComplete([&] { ++completions; });
  EXPECT_EQ(group->GetAlpha(), 0.0f);  // nothing moves before the next frame

  // With 0.01 s frames, 0.25 of 0.5 s gives alpha 0.5, and 0.49 of 0.5 s gives 0.98, one frame
  // before the end.
  RunTo(0.25);
  EXPECT_NEAR(group->GetAlpha(), 0.5f, 1e-4);
  RunTo(0.49);
  EXPECT_NEAR(group->GetAlpha(), 0.98f, 1e-4);
  EXPECT_EQ(completions, 0);
  EXPECT_TRUE(tween->IsActive());

  // The end value is compared exactly, so the last update has to land on the target itself.
  // Running on to 1.0 s would expose a second completion.
  RunTo(0.5);
  EXPECT_EQ(group->GetAlpha(), 1.0f);
  EXPECT_EQ(completions, 1);
  EXPECT_TRUE(tween->IsComplete());
  RunTo(1.0);
  EXPECT_EQ(completions, 1);
  EXPECT_EQ(TweenSystem::Of(runtime).ActiveCount(), 0u);
}

TEST_F(TweenTest, NonPositiveDurationJumpsToTheEndAtTheNextUpdate) {
  // Zero and a negative duration must act alike: no division by the duration may leak into the
  // value, and x and z keep what they had.
  for (double duration : {0.0, -1920.0}) {
    SCOPED_TRACE(duration);
    transform->SetLocalPosition({5.0f, 40.0f, 0.0f});
    int completions = 0;
    Tween::MoveY(*transform, -7.0f, duration)->OnComplete([&] { ++completions; });
    EXPECT_EQ(transform->GetLocalPosition().y, 40.0f);
    clock.RunFrames(1);
    EXPECT_EQ(transform->GetLocalPosition(), (Vector3{5.0f, -7.0f, 0.0f}));
    EXPECT_EQ(completions, 1);
    // Three more frames would show a callback that is called again.
    clock.RunFrames(3);
    EXPECT_EQ(completions, 1);
  }
}

TEST_F(TweenTest, DelayHoldsTheValueAndTheStartIsReadWhenTheTweenBegins) {
  transform->SetLocalPosition({0.0f, -1000.0f, 0.0f});
  // The move begins at 0.1 s and ends at 0.6 s. At 0.35 s it is halfway from -200 to 0, so -100; a
  // start read at creation would give -500 instead.
  Tween::MoveY(*transform, 0.0f, 0.5)->SetDelay(0.1);
  RunTo(0.05);
  EXPECT_EQ(transform->GetLocalPosition().y, -1000.0f);
  // Moved during the delay: the tween starts from here.
  transform->SetLocalPosition({0.0f, -200.0f, 0.0f});
  RunTo(0.35);
  EXPECT_NEAR(transform->GetLocalPosition().y, -100.0f, 1e-3);
  RunTo(0.6);
  EXPECT_EQ(transform->GetLocalPosition().y, 0.0f);
}

TEST_F(TweenTest, EaseShapesTheValueAndTheEndIsExact) {
  transform->SetLocalScale(Vector3::Zero());
  auto tween = Tween::Scale(*transform, Vector3::One(), 0.5);
  tween->SetEase(Ease::OutBack);
  float highest = 0.0f;
  // The loop stops after the frame that completes the tween, which is why the time checked below
  // is the full 0.5 s.
  while (tween->IsActive()) {
    clock.RunFrames(1);
    highest = std::max(highest, transform->GetLocalScale().x);
  }
  EXPECT_GT(highest, 1.05f);  // the back curve overshoots before settling
  EXPECT_EQ(transform->GetLocalScale(), Vector3::One());
  EXPECT_NEAR(runtime.Time(), 0.5, kTimeEpsilon);
}

TEST_F(TweenTest, HalfTimeScaleTakesTwiceAsLong) {
  runtime.SetTimeScale(0.5);
  group->SetAlpha(1.0f);
  bool done = false;
  Tween::Fade(*group, 0.0f, 0.5)->OnComplete([&] { done = true; });
  // At half speed 0.9 s of clock time is 0.45 s of scaled time, short of the 0.5 s fade; the
  // further 0.1 s brings it to exactly 0.5 s.
  clock.Advance(0.9);
  EXPECT_FALSE(done);
  EXPECT_GT(group->GetAlpha(), 0.0f);
  clock.Advance(0.1);
  EXPECT_TRUE(done);
  EXPECT_EQ(group->GetAlpha(), 0.0f);
}

TEST_F(TweenTest, KilledTweenStopsWhereItIsWithoutItsCallback) {
  group->SetAlpha(0.0f);
  bool done = false;
  auto tween = Tween::Fade(*group, 1.0f, 0.5);
  tween->OnComplete([&] { done = true; });
  RunTo(0.2);
  tween->Kill();
  // Read straight after the kill, about 0.4 on the way to 1, so a tween that still ran or jumped
  // to its end would change it by 1.0 s.
  const float stopped = group->GetAlpha();
  RunTo(1.0);
  EXPECT_EQ(group->GetAlpha(), stopped);
  EXPECT_FALSE(done);
  EXPECT_FALSE(tween->IsActive());
  EXPECT_FALSE(tween->IsComplete());
}

TEST_F(TweenTest, TweenOfADestroyedTargetEndsSilently) {
  auto& other = runtime.CreateObject("Doomed");
  auto& doomedGroup = other.AddComponent<CanvasGroup>();
  bool done = false;
  auto tween = Tween::Fade(doomedGroup, 0.0f, 0.3);
  tween->OnComplete([&] { done = true; });
  clock.RunFrames(2);
  other.Destroy();
  // Together with the two frames before, this passes 0.4 s, beyond the 0.3 s the fade would have
  // taken, so a completion that was merely late would show.
  clock.RunFrames(40);
  EXPECT_FALSE(done);
  EXPECT_FALSE(tween->IsActive());
  EXPECT_EQ(TweenSystem::Of(runtime).ActiveCount(), 0u);
}

TEST_F(TweenTest, TweenStartedByACompletionWaitsForTheNextFrame) {
  std::vector<unsigned long long> completedInFrame;
  // Both fades have zero duration, so the inner one would finish in the same frame if the running
  // update picked it up. The recorded frame numbers must differ by exactly one.
  Tween::Fade(*group, 0.5f, 0.0)->OnComplete([&] {
    completedInFrame.push_back(runtime.FrameCount());
    Tween::Fade(*group, 0.25f, 0.0)->OnComplete([&] {
      completedInFrame.push_back(runtime.FrameCount());
    });
  });
  clock.RunFrames(3);
  ASSERT_EQ(completedInFrame.size(), 2u);
  EXPECT_EQ(completedInFrame[1], completedInFrame[0] + 1);
  EXPECT_EQ(group->GetAlpha(), 0.25f);
}

TEST_F(TweenTest, LaterTweenOfTheSameValueWinsEachFrame) {
  transform->SetLocalScale(Vector3::One());
  // This one lasts until 1.0 s and still writes a scale above 1 at 0.3 s, when the second one
  // ends. Reading zero there means the later tween wrote last in that frame.
  Tween::Scale(*transform, Vector3{2.0f, 2.0f, 2.0f}, 1.0);
  RunTo(0.1);
  Tween::Scale(*transform, Vector3::Zero(), 0.2);
  RunTo(0.3);
  EXPECT_EQ(transform->GetLocalScale(), Vector3::Zero());
}

TEST_F(TweenTest, FailingCompletionIsLoggedAndOtherTweensGoOn) {
  velmora::testing::LogCapture log;
  // Started before the move, so the move reaching 3 in the same frame shows that the exception did
  // not cut the update short.
  Tween::Fade(*group, 0.0f, 0.0)->OnComplete([] { throw std::runtime_error("boom"); });
  Tween::MoveY(*transform, 3.0f, 0.0);
  clock.RunFrames(1);
  EXPECT_TRUE(log.Contains("A tween's completion callback failed: boom"));
  EXPECT_EQ(transform->GetLocalPosition().y, 3.0f);
}

TEST_F(TweenTest, TweensOutliveASceneChangeWhenTheirTargetSurvives) {
  runtime.RegisterScene("A", [](Scene& scene) { scene.CreateObject("InA"); });
  runtime.RegisterScene("B", [](Scene& scene) { scene.CreateObject("InB"); });
  runtime.LoadScene("A");
  clock.RunFrames(1);
  group->SetAlpha(0.0f);
  bool done = false;
  // The target is the fixture's object, made through the runtime and not by a scene's builder, so
  // the change from A to B leaves it alive and the fade can finish.
  Tween::Fade(*group, 1.0f, 0.3)->OnComplete([&] { done = true; });
  runtime.LoadScene("B");
  clock.Advance(0.4);
  EXPECT_TRUE(done);
  EXPECT_EQ(group->GetAlpha(), 1.0f);
}

TEST(TweenSystemTest, EachRuntimeGetsItsOwnSystemAndAnEndedOneIsNeverReused) {
  const TweenSystem* first = nullptr;
  {
    Runtime runtime;
    auto& object = runtime.CreateObject("Panel");
    auto& group = object.AddComponent<CanvasGroup>();
    Tween::Fade(group, 0.0f, 1.0);
    // Dangles once the block ends, so it is compared only inside it. Afterwards the test relies on
    // behaviour, because a new system could get the same address.
    first = &TweenSystem::Of(runtime);
    EXPECT_EQ(&TweenSystem::Of(runtime), first);
    EXPECT_EQ(first->ActiveCount(), 1u);
  }
  // A runtime in the same place afterwards must not find the ended system.
  Runtime runtime;
  VirtualClock clock{runtime};
  auto& object = runtime.CreateObject("Panel");
  auto& group = object.AddComponent<CanvasGroup>();
  bool done = false;
  Tween::Fade(group, 0.0f, 0.1)->OnComplete([&] { done = true; });
  // The unfinished 1 s fade of the first runtime would make this 2 if its system were found again.
  EXPECT_EQ(TweenSystem::Of(runtime).ActiveCount(), 1u);
  clock.Advance(0.2);
  EXPECT_TRUE(done);
  EXPECT_EQ(group.GetAlpha(), 0.0f);
}

}  // namespace
}  // namespace velmora::engine
