#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/Runtime.h"

namespace velmora::engine {
namespace {

using Journal = std::vector<std::string>;

// Writes "<tag>:<step>" for every step the runtime gives it, the fixed step included.
class Journaling : public Component {
 public:
  Journaling(Journal& journal, std::string tag) : journal_(journal), tag_(std::move(tag)) {
    RegisterOperation("Due", [this] { Note("invocation"); });
  }

 protected:
  void OnCreated() override { Note("created"); }
  void OnEnabled() override { Note("enabled"); }
  void OnDisabled() override { Note("disabled"); }
  void OnFirstFrame() override { Note("first"); }
  void OnFixedStep() override { Note("fixed"); }
  void OnFrame() override { Note("frame"); }
  void OnLateFrame() override { Note("late"); }
  void OnDestroyed() override { Note("destroyed"); }

 private:
  void Note(const char* step) { journal_.push_back(tag_ + ":" + step); }

  Journal& journal_;
  std::string tag_;
};

Routine TwoWaits(Journal& journal) {
  co_await NextFrame{};
  journal.push_back("routine");
  co_await EndOfFrame{};
  journal.push_back("end-of-frame routine");
}

// One frame with work waiting in every step, journaled whole: any reorder of
// the frame's steps changes the sequence.
TEST(FrameOrderTest, OneFrameRunsItsStepsInTheDocumentedOrder) {
  Journal journal;
  Runtime runtime;
  runtime.SetFixedDeltaTime(0.02);
  runtime.RegisterScene("Extra", [&](Scene& scene) {
    journal.push_back("build Extra");
    scene.CreateObject("E").AddComponent<Journaling>(journal, "extra");
  });
  runtime.RegisterScene("Next", [&](Scene& scene) {
    journal.push_back("build Next");
    scene.CreateObject("N").AddComponent<Journaling>(journal, "next");
  });
  auto& holder = runtime.CreateObject("Holder");
  auto& steady = holder.AddComponent<Journaling>(journal, "steady");
  auto& doomed = runtime.CreateObject("Doomed").AddComponent<Journaling>(journal, "doomed");
  FrameHookHandle pump = runtime.AddPump([&] { journal.push_back("pump"); });
  FrameHookHandle system = runtime.AddSystem([&](double) { journal.push_back("system"); });
  runtime.Tick(0.02);  // the components' first frames

  journal.clear();
  runtime.Post([&] { journal.push_back("posted"); });
  auto load = runtime.LoadSceneAdditiveAsync("Extra");
  steady.Schedule("Due", 0.0);
  steady.StartRoutine(TwoWaits(journal));
  doomed.Destroy();
  runtime.LoadScene("Next");
  runtime.Tick(0.02);  // exactly one fixed step is due

  EXPECT_TRUE(load->IsDone());
  EXPECT_EQ(journal, (Journal{
                         // 1. posted work, then the pumps
                         "posted",
                         "pump",
                         // 2. background scene operations
                         "build Extra",
                         "extra:created",
                         "extra:enabled",
                         // 3. fixed steps
                         "steady:fixed",
                         "doomed:fixed",
                         // 4. first frames, then per-frame steps
                         "extra:first",
                         "steady:frame",
                         "doomed:frame",
                         "extra:frame",
                         // 5. frame systems, timed invocations, routines
                         "system",
                         "steady:invocation",
                         "routine",
                         // 6. late frame, then end-of-frame routines
                         "steady:late",
                         "doomed:late",
                         "extra:late",
                         "end-of-frame routine",
                         // 7. a single load, then destruction
                         "extra:disabled",
                         "extra:destroyed",
                         "build Next",
                         "next:created",
                         "next:enabled",
                         "doomed:disabled",
                         "doomed:destroyed",
                     }));
}

}  // namespace
}  // namespace velmora::engine
