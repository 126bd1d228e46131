/*
 * Exercises a dispatcher that runs work queued from this or another thread on the main loop, in a
 * per-frame, late or fixed step, and that starts routines. Actions wait in static queues that
 * outlast a dispatcher and a scene change, while a routine queued with no live dispatcher is
 * dropped. Tests queue work, tick frames on a virtual clock, then mostly compare a shared journal
 * where recorders and actions note the frame they ran in. Because the queues are shared between
 * tests, the fixture drains them when it ends.
 */
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "engine/AppThread.h"
#include "engine/Log.h"
#include "engine/Routine.h"
#include "engine/Runtime.h"
#include "engine/ScreenObject.h"
#include "engine/VirtualClock.h"
#include "support/LogCapture.h"

namespace {

using velmora::engine::AppThread;
using velmora::engine::Component;
using velmora::engine::LogLevel;
using velmora::engine::NextFrame;
using velmora::engine::Routine;
using velmora::engine::Runtime;
using velmora::engine::Scene;
using velmora::engine::ScreenObject;
using velmora::engine::VirtualClock;

// Writes "<name>:<hook>@<frame>" for each of its steps into a shared journal,
// and counts its fixed steps.
class Recorder : public Component {
 public:
  // Keeps a reference to the journal, so recorders and noted actions write into one sequence whose
  // order shows which step ran first.
  Recorder(std::string name, std::vector<std::string>& journal)
      : name_(std::move(name)), journal_(journal) {}
  int fixedSteps = 0;

 protected:
  void OnFrame() override { Write("frame"); }
  void OnLateFrame() override { Write("late"); }
  void OnFixedStep() override {
    ++fixedSteps;
    Write("fixed");
  }

 private:
  void Write(const char* hook) {
    journal_.push_back(name_ + ":" + hook + "@" + std::to_string(GetRuntime().FrameCount()));
  }
  std::string name_;
  std::vector<std::string>& journal_;
};

// Loads a scene whose recorder exists before any dispatcher that a test creates, so in each kind
// of step the "before" entry precedes the dispatcher's actions.
class AppThreadTest : public ::testing::Test {
 protected:
  AppThreadTest() : clock(runtime) {
    runtime.RegisterScene("Main", [this](Scene& scene) {
      before = &scene.CreateObject("Before").AddComponent<Recorder>("before", journal);
    });
    runtime.RegisterScene("Other", [](Scene& scene) { scene.CreateObject("OtherRoot"); });
    // No fixed steps unless a test asks for them, so journals show frames only.
    runtime.SetFixedDeltaTime(1000.0);
    runtime.LoadScene("Main");
    clock.RunFrames(1);
    // Drops what the recorder wrote in the loading frame, so a test starts from an empty journal.
    journal.clear();
  }

  ~AppThreadTest() override {
    // The queues are static: leave none of this test's work behind.
    runtime.Settings().SetIsPlaying(true);
    // With steps still 1000 seconds apart, fixed-step actions would stay queued through the 20
    // frames below.
    runtime.SetFixedDeltaTime(clock.FrameStep());
    // Creates a dispatcher if none is live, which works only in play mode, hence the setting
    // restored above. Without one the queues would not drain.
    AppThread::initAppThread();
    clock.RunFrames(20);
  }

  // Matches the name that initAppThread gives its object. A disabled dispatcher is therefore still
  // counted, and one that a scene carries under another name is not.
  std::vector<ScreenObject*> Dispatchers() const {
    std::vector<ScreenObject*> found;
    for (ScreenObject* object : runtime.SurvivingObjects()) {
      if (object->Name() == "MainThreadExecuter") found.push_back(object);
    }
    return found;
  }

  // The journal entry an action writes: "<text>@<frame>".
  std::function<void()> Note(std::string text) {
    // The text is copied into the action, but the frame number is read when the action runs, not
    // when it is queued.
    return [this, text] { journal.push_back(text + "@" + std::to_string(runtime.FrameCount())); };
  }

  // A missing entry records a failure and gives the journal's size, so the caller's comparison can
  // still go on.
  size_t IndexOf(const std::string& entry) const {
    for (size_t i = 0; i < journal.size(); ++i) {
      if (journal[i] == entry) return i;
    }
    ADD_FAILURE() << "no journal entry " << entry;
    return journal.size();
  }

  // Declared before the runtime, so it is still capturing while the runtime is destroyed.
  velmora::testing::LogCapture log;
  Runtime runtime;
  VirtualClock clock;
  std::vector<std::string> journal;
  Recorder* before = nullptr;
};

TEST_F(AppThreadTest, InitTwiceCreatesOneHiddenSurvivingObject) {
  AppThread::initAppThread();
  AppThread::initAppThread(true);  // a live dispatcher: changes nothing
  const auto dispatchers = Dispatchers();
  ASSERT_EQ(dispatchers.size(), 1u);
  EXPECT_TRUE(dispatchers[0]->Hidden());
  EXPECT_TRUE(dispatchers[0]->SurvivesSceneChanges());
  EXPECT_NE(dispatchers[0]->GetComponent<AppThread>(), nullptr);
  clock.RunFrames(1);
  AppThread::initAppThread();
  EXPECT_EQ(Dispatchers().size(), 1u);
}

TEST_F(AppThreadTest, VisibleDispatcherIsNotHidden) {
  // The argument counts only when a dispatcher is created; the test above passes it with one
  // already live and the object stays hidden.
  AppThread::initAppThread(true);
  ASSERT_EQ(Dispatchers().size(), 1u);
  EXPECT_FALSE(Dispatchers()[0]->Hidden());
}

TEST_F(AppThreadTest, OutsidePlayModeCreatesNothing) {
  runtime.Settings().SetIsPlaying(false);
  AppThread::initAppThread();
  EXPECT_TRUE(Dispatchers().empty());
}

TEST_F(AppThreadTest, ActionsFromAnotherThreadRunInOrderInTheNextFrame) {
  AppThread::initAppThread();
  clock.RunFrames(1);
  journal.clear();
  // The number the next frame will have, taken before the producer starts.
  const auto frame = runtime.FrameCount() + 1;
  std::thread producer([&] {
    AppThread::executeInFrame(Note("first"));
    AppThread::executeInFrame(Note("second"));
  });
  // Joining first ensures both actions are queued, and that the journal is not read while another
  // thread could touch it.
  producer.join();
  EXPECT_TRUE(journal.empty());  // nothing runs outside the main loop
  clock.RunFrames(1);
  const std::string at = "@" + std::to_string(frame);
  EXPECT_EQ(journal, (std::vector<std::string>{"before:frame" + at, "first" + at, "second" + at,
                                               "before:late" + at}));
  clock.RunFrames(2);
  // Four entries from the first frame, then a frame and a late entry from the recorder in each of
  // two more frames.
  EXPECT_EQ(journal.size(), 4u + 4u);  // each ran once: only the recorder wrote since
}

TEST_F(AppThreadTest, ActionQueuedDuringABatchRunsInTheNextStepOfItsKind) {
  using Queue = void (*)(AppThread::Action);
  struct Kind {
    const char* name;
    Queue queue;
    const char* hook;
  };
  const Kind kinds[] = {
      {"frame", &AppThread::executeInFrame, "before:frame"},
      {"late", &AppThread::executeInLateFrame, "before:late"},
      {"fixed", &AppThread::executeInFixedStep, "before:fixed"},
  };
  // Gives every kind a step in each frame, so the same loop can test all three.
  runtime.SetFixedDeltaTime(clock.FrameStep());  // one fixed step per frame
  AppThread::initAppThread();
  clock.RunFrames(1);
  for (const Kind& kind : kinds) {
    journal.clear();
    // Recorder steps of this kind seen so far when each action runs.
    int outerAt = -1;
    int innerAt = -1;
    auto steps = [&] {
      int n = 0;
      // A match at position 0 is a prefix test: "before:fixed@7" counts for "before:fixed" and a
      // frame entry does not.
      for (const auto& entry : journal) n += entry.rfind(kind.hook, 0) == 0 ? 1 : 0;
      return n;
    };
    // The recorder steps ahead of the dispatcher, so the outer action sees one entry of its kind.
    // The inner one must see two; if the running batch also took in new actions, it would see one.
    kind.queue([&] {
      outerAt = steps();
      kind.queue([&] { innerAt = steps(); });
    });
    // Waits until the inner action has run, since both actions refer to locals of this loop.
    EXPECT_TRUE(clock.RunUntil([&] { return innerAt >= 0; }, 1.0)) << kind.name;
    EXPECT_EQ(outerAt, 1) << kind.name;  // in the first step of its kind
    EXPECT_EQ(innerAt, 2) << kind.name;  // in the following one, not the same
  }
}

TEST_F(AppThreadTest, FixedStepActionWaitsForAFixedStep) {
  // Three frames per fixed step: most frames have none.
  runtime.SetFixedDeltaTime(clock.FrameStep() * 3);
  AppThread::initAppThread();
  // Settle to just after a frame with a fixed step.
  const int settled = before->fixedSteps;
  // Stops right after a fixed step. With one such step in three frames, the next frame surely has
  // none.
  ASSERT_TRUE(clock.RunUntil([&] { return before->fixedSteps > settled; }, 1.0));
  journal.clear();

  // Queued ahead of the frame action yet run after it, because each kind waits for its own step.
  AppThread::executeInFixedStep(Note("fixed action"));
  AppThread::executeInFrame(Note("frame action"));
  const int fixedBefore = before->fixedSteps;
  clock.RunFrames(1);
  EXPECT_EQ(before->fixedSteps, fixedBefore);  // a frame without a fixed step...
  const std::string first = "@" + std::to_string(runtime.FrameCount());
  EXPECT_EQ(journal, (std::vector<std::string>{"before:frame" + first, "frame action" + first,
                                               "before:late" + first}));  // ...runs none

  ASSERT_TRUE(clock.RunUntil([&] { return before->fixedSteps > fixedBefore; }, 1.0));
  const std::string at = "@" + std::to_string(runtime.FrameCount());
  // Ran right after the recorder's fixed step, before that frame's per-frame steps.
  EXPECT_EQ(IndexOf("fixed action" + at), IndexOf("before:fixed" + at) + 1);
  EXPECT_LT(IndexOf("fixed action" + at), IndexOf("before:frame" + at));
}

TEST_F(AppThreadTest, LateActionRunsAfterEveryPerFrameStepOfItsFrame) {
  AppThread::initAppThread();
  // A recorder created after the dispatcher takes its steps after it.
  runtime.CreateObject("After").AddComponent<Recorder>("after", journal);
  clock.RunFrames(1);
  journal.clear();

  // Queued first on purpose of the check: the order below comes from the kind of step, not from
  // the order of queueing.
  AppThread::executeInLateFrame(Note("late action"));
  AppThread::executeInFrame(Note("frame action"));
  clock.RunFrames(1);
  const std::string at = "@" + std::to_string(runtime.FrameCount());
  // The dispatcher was created between the two recorders, so its action falls between their
  // entries in both steps.
  EXPECT_EQ(journal,
            (std::vector<std::string>{"before:frame" + at, "frame action" + at, "after:frame" + at,
                                      "before:late" + at, "late action" + at, "after:late" + at}));
}

// Each entry point must refuse a null action at the call itself, with a message that mentions the
// action, rather than fail later in a frame.
TEST_F(AppThreadTest, MissingActionFailsNamingActionAndQueuesNothing) {
  AppThread::initAppThread();
  const std::vector<std::pair<const char*, std::function<void()>>> calls = {
      {"executeInFrame", [] { AppThread::executeInFrame(nullptr); }},
      {"executeInLateFrame", [] { AppThread::executeInLateFrame(nullptr); }},
      {"executeInFixedStep", [] { AppThread::executeInFixedStep(nullptr); }},
      {"executeRoutine", [] { AppThread::executeRoutine(nullptr); }},
  };
  for (const auto& [name, call] : calls) {
    try {
      call();
      ADD_FAILURE() << name << " accepted a missing action";
    } catch (const std::invalid_argument& error) {
      EXPECT_NE(std::string(error.what()).find("action"), std::string::npos) << name;
    }
  }
  // A queued empty action would fail when run and be logged.
  clock.RunFrames(10);
  for (const auto& entry : log.Sink().Entries()) {
    EXPECT_NE(entry.level, LogLevel::Error) << entry.text;
  }
}

TEST_F(AppThreadTest, FailingActionEndsItsBatchAndLaterStepsGoOn) {
  AppThread::initAppThread();
  clock.RunFrames(1);
  journal.clear();
  AppThread::executeInFrame(Note("a"));
  AppThread::executeInFrame([] { throw std::runtime_error("broken action"); });
  // Shares a batch with the action that throws, so it is discarded with the rest of that batch and
  // not retried in the next frame.
  AppThread::executeInFrame(Note("never"));
  AppThread::executeInLateFrame(Note("late"));
  clock.RunFrames(1);
  AppThread::executeInFrame(Note("b"));
  clock.RunFrames(2);

  // Three frames have run since the first batch was queued. If the count is now 5, that batch ran
  // in frame 3 and "b" in frame 4.
  const auto frame = runtime.FrameCount() - 2;
  const std::string at = "@" + std::to_string(frame);
  const std::string next = "@" + std::to_string(frame + 1);
  // Adjacent entries show that nothing else from the failed batch ran before the late step.
  EXPECT_EQ(IndexOf("a" + at) + 1, IndexOf("before:late" + at));
  EXPECT_EQ(IndexOf("late" + at), IndexOf("before:late" + at) + 1);  // other kinds go on
  EXPECT_EQ(IndexOf("b" + next), IndexOf("before:frame" + next) + 1);
  for (const auto& entry : journal) EXPECT_EQ(entry.find("never"), std::string::npos);

  size_t errors = 0;
  for (const auto& entry : log.Sink().Entries()) {
    if (entry.level == LogLevel::Error) {
      ++errors;
      EXPECT_NE(entry.text.find("broken action"), std::string::npos) << entry.text;
    }
  }
  // The failure is logged once, with the exception's own text, and no later step adds another
  // error.
  EXPECT_EQ(errors, 1u);
}

TEST_F(AppThreadTest, ActionsQueuedWithoutDispatcherRunOnceOneExists) {
  int frame = 0;
  int late = 0;
  int fixed = 0;
  // Fixed steps do happen in the five frames below, so a count of zero there means the action
  // waited for a dispatcher, not for a step.
  runtime.SetFixedDeltaTime(clock.FrameStep());
  AppThread::executeInFrame([&] { ++frame; });
  AppThread::executeInLateFrame([&] { ++late; });
  AppThread::executeInFixedStep([&] { ++fixed; });
  clock.RunFrames(5);
  EXPECT_EQ(frame + late + fixed, 0);
  AppThread::initAppThread();
  clock.RunFrames(5);
  // Five frames ran, so a count of exactly one also shows that a queued action is not repeated.
  EXPECT_EQ(frame, 1);
  EXPECT_EQ(late, 1);
  EXPECT_EQ(fixed, 1);
}

// Records the frame number at its start and after each of two waits, then waits once more before
// it ends. The coroutine keeps its parameters as references, so the caller's vector and runtime
// must outlive it.
Routine CountFrames(std::vector<unsigned long long>& frames, Runtime& runtime) {
  for (int i = 0; i < 3; ++i) {
    frames.push_back(runtime.FrameCount());
    co_await NextFrame{};
  }
}

// Ends at once; the tests that use it look only at whether its factory was called.
Routine Nothing() { co_return; }

TEST_F(AppThreadTest, RoutineStartsOnTheDispatcherInTheNextFrame) {
  AppThread::initAppThread();
  clock.RunFrames(1);
  std::vector<unsigned long long> frames;
  // A default id matches no running thread, so the check below fails if the factory is never
  // called.
  std::thread::id factoryThread;
  std::thread producer([&] {
    AppThread::executeRoutine([&] {
      factoryThread = std::this_thread::get_id();
      return CountFrames(frames, runtime);
    });
  });
  producer.join();
  const auto next = runtime.FrameCount() + 1;
  clock.RunFrames(5);
  // The producer only queued the factory; it is the main thread that calls it and so creates the
  // routine.
  EXPECT_EQ(factoryThread, std::this_thread::get_id());
  EXPECT_EQ(frames, (std::vector<unsigned long long>{next, next + 1, next + 2}));
}

// Unlike actions, a routine is not kept for a later dispatcher. The flag is set in the factory, so
// even creating the routine would show.
TEST_F(AppThreadTest, RoutineBeforeAnyDispatcherIsDropped) {
  bool called = false;
  AppThread::executeRoutine([&] {
    called = true;
    return Nothing();
  });
  clock.RunFrames(2);
  AppThread::initAppThread();
  clock.RunFrames(5);
  EXPECT_FALSE(called);
}

TEST_F(AppThreadTest, DisablingTheDispatcherUnregistersIt) {
  AppThread::initAppThread();
  clock.RunFrames(1);
  // Only the component is disabled. Its object stays, which is why two dispatchers are found
  // below.
  Dispatchers()[0]->GetComponent<AppThread>()->SetEnabled(false);

  bool called = false;
  AppThread::executeRoutine([&] {
    called = true;
    return Nothing();
  });
  AppThread::initAppThread();  // a fresh one: the disabled one is no longer live
  EXPECT_EQ(Dispatchers().size(), 2u);
  clock.RunFrames(3);
  // The fresh dispatcher came before the next frame, yet the routine is lost, because what counts
  // is whether one was live at the time of the call.
  EXPECT_FALSE(called);
}

TEST_F(AppThreadTest, RoutineGoesToTheDispatcherLiveWhenItRuns) {
  AppThread::initAppThread();
  clock.RunFrames(1);
  AppThread* first = Dispatchers()[0]->GetComponent<AppThread>();
  std::vector<unsigned long long> frames;
  AppThread::executeRoutine([&] { return CountFrames(frames, runtime); });
  // Before the step runs, the first dispatcher goes and another takes over.
  first->SetEnabled(false);
  // The request was accepted while the first dispatcher was live, and this one is in place before
  // the frame that starts the routine.
  AppThread::initAppThread();
  ASSERT_EQ(Dispatchers().size(), 2u);
  AppThread* second = Dispatchers()[1]->GetComponent<AppThread>();
  clock.RunFrames(2);  // the routine started and is waiting for its next frame
  // After two frames the routine has recorded two numbers and is waiting, so it is still counted,
  // and under the dispatcher that started it.
  EXPECT_EQ(runtime.Routines().CountFor(*second), 1u);
  EXPECT_EQ(runtime.Routines().CountFor(*first), 0u);
  clock.RunFrames(3);
  EXPECT_EQ(frames.size(), 3u);
}

TEST_F(AppThreadTest, SceneChangeKeepsTheDispatcherAndItsQueuedActions) {
  AppThread::initAppThread();
  clock.RunFrames(1);
  ScreenObject* dispatcher = Dispatchers()[0];
  journal.clear();
  // Queued in the late step of the frame that changes scene: runs after it.
  AppThread::executeInLateFrame([&] {
    runtime.LoadScene("Other");
    AppThread::executeInFrame(Note("after the change"));
  });
  // The first frame runs the late action, which asks for the scene change and queues the note; the
  // second runs the note in the new scene.
  clock.RunFrames(2);
  EXPECT_NE(runtime.FindScene("Other"), nullptr);
  EXPECT_EQ(runtime.FindScene("Main"), nullptr);
  ASSERT_EQ(Dispatchers().size(), 1u);
  EXPECT_EQ(Dispatchers()[0], dispatcher);
  // The recorder left with its scene. Were it still there, its late entry would follow the note
  // and be the last.
  EXPECT_EQ(journal.back(), "after the change@" + std::to_string(runtime.FrameCount()));
}

TEST_F(AppThreadTest, DispatcherCarriedByASceneSurvivesAndServes) {
  runtime.RegisterScene(
      "Carrier", [](Scene& scene) { scene.CreateObject("Carried").AddComponent<AppThread>(); });
  runtime.LoadScene("Carrier");
  clock.RunFrames(1);
  ScreenObject* carried = nullptr;
  // The scene never marks the object as surviving, so finding it here shows that adding the
  // component is enough.
  for (ScreenObject* object : runtime.SurvivingObjects()) {
    if (object->Name() == "Carried") carried = object;
  }
  ASSERT_NE(carried, nullptr);
  AppThread::initAppThread();  // the carried one is live: nothing new
  // The carried object has another name, so an empty list means that no second dispatcher was
  // created.
  EXPECT_TRUE(Dispatchers().empty());

  std::vector<unsigned long long> frames;
  AppThread::executeRoutine([&] { return CountFrames(frames, runtime); });
  clock.RunFrames(1);
  // One frame starts the routine and leaves it waiting on the carried dispatcher; the three after
  // it let it finish.
  EXPECT_EQ(runtime.Routines().CountFor(*carried->GetComponent<AppThread>()), 1u);
  clock.RunFrames(3);
  EXPECT_EQ(frames.size(), 3u);
}

}  // namespace
