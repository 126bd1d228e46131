/*
 * Checks delayed calls on a scene object: a call is attached as a component, fires once when its
 * time is reached, and stays on the object until it is destroyed. The fixture loads a scene with
 * one holder object, and the tests move time by hand.
 */
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "engine/DelayedCall.h"
#include "engine/FrameClock.h"
#include "engine/Ref.h"
#include "engine/Runtime.h"
#include "engine/VirtualClock.h"
#include "support/TempDir.h"

namespace velmora::engine {
namespace {

class DelayedCallTest : public ::testing::Test {
 protected:
  // LoadScene only requests the load; the frame after it builds the scene and sets holder, which
  // the tests dereference.
  DelayedCallTest() {
    runtime.RegisterScene("Main", [this](Scene& scene) { holder = &scene.CreateObject("Holder"); });
    runtime.LoadScene("Main");
    clock.RunFrames(1);
  }

  testing::TempDir data;
  // Members are built in this order: the runtime needs the directory's path, and the clock needs
  // the runtime.
  Runtime runtime{data.Path()};
  VirtualClock clock{runtime};
  ScreenObject* holder = nullptr;
};

TEST_F(DelayedCallTest, AfterCallsBackWithANewComponentThatStays) {
  std::vector<std::pair<DelayedCall*, double>> calls;
  const double start = runtime.Time();
  DelayedCall::After(*holder, 0.5f, [&](DelayedCall& component) {
    calls.emplace_back(&component, runtime.Time());
  });
  auto* added = holder->GetComponent<DelayedCall>();
  ASSERT_NE(added, nullptr);

  clock.Advance(0.45);
  EXPECT_TRUE(calls.empty());
  // Brings the total to 0.55 s, past the 0.5 s delay that 0.45 s fell short of.
  clock.Advance(0.1);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].first, added);
  EXPECT_GE(calls[0].second - start, 0.5 - kTimeEpsilon);
  clock.Advance(2.0);
  EXPECT_EQ(calls.size(), 1u);
  EXPECT_EQ(holder->GetComponent<DelayedCall>(), added);

  // An unset callback is simply not called.
  DelayedCall::After(*holder, 0.1f, {});
  clock.Advance(0.5);
}

TEST_F(DelayedCallTest, CreateAddsAComponentAndDestroyRemovesTheFirstAtTheEndOfTheFrame) {
  auto& first = DelayedCall::Create(*holder);
  auto& second = DelayedCall::Create(*holder);
  EXPECT_NE(&first, &second);
  EXPECT_EQ(holder->GetComponent<DelayedCall>(), &first);
  Ref<DelayedCall> firstRef(&first);
  Ref<DelayedCall> secondRef(&second);

  DelayedCall::Destroy(*holder);
  clock.RunFrames(1);
  EXPECT_FALSE(firstRef);
  EXPECT_TRUE(secondRef);
  EXPECT_EQ(holder->GetComponent<DelayedCall>(), &second);

  // With the first gone, the second is now the one found.
  DelayedCall::Destroy(*holder);
  clock.RunFrames(1);
  EXPECT_FALSE(secondRef);
  DelayedCall::Destroy(*holder);  // none left: nothing happens
  clock.RunFrames(1);
}

}  // namespace
}  // namespace velmora::engine
