/*
 * Drives components through their life on a Runtime stepped by a VirtualClock, and checks the
 * state read back along with the steps called. Recording components append each step to a journal
 * the test owns, so a change of state and the calls it causes can be compared as a pair. Switching
 * the object or the component takes effect at once, while first frames and destruction need a
 * frame to run.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/Component.h"
#include "engine/Runtime.h"
#include "engine/ScreenObject.h"
#include "engine/VirtualClock.h"
#include "support/RecordingComponent.h"

namespace velmora::engine {
namespace {

using testing::RecordingComponent;

// One component through every state, with the steps each move calls.
TEST(ComponentTest, TheStateFollowsTheObjectTheEnabledFlagAndTheFirstFrame) {
  std::vector<std::string> journal;
  Runtime runtime;
  VirtualClock clock{runtime};
  auto& object = runtime.CreateObject("O");
  // Hidden object and disabled component together hold everything back, so the first move can show
  // creation alone, without "c:enabled".
  object.SetActive(false);
  auto& c = object.AddComponent<RecordingComponent>(journal, "c");
  c.SetEnabled(false);
  // The moves build on each other: each starts from the state the one before left, so their order
  // matters.
  struct Move {
    const char* what;
    std::function<void()> act;
    ComponentState state;
    std::vector<std::string> steps;  // journal entries the move added
  };
  const std::vector<Move> moves = {
      {"object shown, component disabled",
       [&] { object.SetActive(true); },
       ComponentState::Created,
       {"c:created"}},
      {"enabled", [&] { c.SetEnabled(true); }, ComponentState::Enabled, {"c:enabled"}},
      {"disabled before its first frame",
       [&] { c.SetEnabled(false); },
       ComponentState::Created,
       {"c:disabled"}},
      {"enabled again", [&] { c.SetEnabled(true); }, ComponentState::Enabled, {"c:enabled"}},
      {"a frame",
       [&] { clock.RunFrames(1); },
       ComponentState::Running,
       {"c:first", "c:frame", "c:late"}},
      {"object hidden", [&] { object.SetActive(false); }, ComponentState::Disabled, {"c:disabled"}},
      {"a frame while hidden", [&] { clock.RunFrames(1); }, ComponentState::Disabled, {}},
      {"object shown: no second first frame",
       [&] {
         // Showing the object only enables the component; it takes the frame after it to reach
         // Running again.
         object.SetActive(true);
         clock.RunFrames(1);
       },
       ComponentState::Running,
       {"c:enabled", "c:frame", "c:late"}},
      {"destroyed: it runs on until the end of the frame",
       [&] {
         // Destroy leaves the component in place for the frame, which is why "c:frame" and
         // "c:late" come before "c:disabled".
         c.Destroy();
         clock.RunFrames(1);
       },
       ComponentState::Destroyed,
       {"c:frame", "c:late", "c:disabled", "c:destroyed"}},
  };
  for (const Move& move : moves) {
    SCOPED_TRACE(move.what);
    // Marks where this move's entries begin: 0 for the first move, 1 for the second, after
    // "c:created".
    const size_t before = journal.size();
    if (move.state == ComponentState::Destroyed) {
      // The state is read through a reference that outlives the component.
      Ref<RecordingComponent> ref(&c);
      move.act();
      // After this move c refers to a component that is gone, so the emptied Ref is checked in
      // place of State().
      EXPECT_FALSE(ref);
    } else {
      move.act();
      EXPECT_EQ(c.State(), move.state);
      EXPECT_EQ(c.IsActiveAndEnabled(),
                move.state == ComponentState::Enabled || move.state == ComponentState::Running);
    }
    EXPECT_EQ(std::vector<std::string>(journal.begin() + static_cast<long>(before), journal.end()),
              move.steps);
  }
}

// Notes State() from inside five steps. It keeps only a reference to the vector, which therefore
// has to outlive the runtime that owns the component.
class StateWatcher : public Component {
 public:
  explicit StateWatcher(std::vector<ComponentState>& seen) : seen_(seen) {}

 protected:
  void OnCreated() override { seen_.push_back(State()); }
  void OnEnabled() override { seen_.push_back(State()); }
  void OnFirstFrame() override { seen_.push_back(State()); }
  void OnDisabled() override { seen_.push_back(State()); }
  void OnDestroyed() override { seen_.push_back(State()); }

 private:
  std::vector<ComponentState>& seen_;
};

// Each step already sees the state it moved the component into.
TEST(ComponentTest, EachStepSeesTheStateItMovedTheComponentInto) {
  std::vector<ComponentState> seen;
  {
    // Leaving this scope tears the runtime down, which is what brings the Disabled and Destroyed
    // entries.
    Runtime runtime;
    VirtualClock clock{runtime};
    runtime.CreateObject("O").AddComponent<StateWatcher>(seen);
    clock.RunFrames(1);
  }
  EXPECT_EQ(seen, (std::vector<ComponentState>{ComponentState::Created, ComponentState::Enabled,
                                               ComponentState::Running, ComponentState::Disabled,
                                               ComponentState::Destroyed}));
}

TEST(ComponentTest, AComponentDestroyedBeforeItWasCreatedGetsNoStepAtAll) {
  std::vector<std::string> journal;
  Runtime runtime;
  VirtualClock clock{runtime};
  auto& object = runtime.CreateObject("O");
  object.SetActive(false);
  auto& c = object.AddComponent<RecordingComponent>(journal, "c");
  EXPECT_EQ(c.State(), ComponentState::Uncreated);
  // Taken while the component still exists, to tell afterwards that it went although no step ran.
  Ref<RecordingComponent> ref(&c);
  c.Destroy();
  clock.RunFrames(1);
  EXPECT_FALSE(ref);
  // Showing the object now would create any component still waiting on it, so the empty journal
  // proves that none was left.
  object.SetActive(true);
  clock.RunFrames(1);
  EXPECT_TRUE(journal.empty());
}

}  // namespace
}  // namespace velmora::engine
