#include <gtest/gtest.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/FrameHookHandle.h"
#include "engine/Runtime.h"
#include "engine/VirtualClock.h"
#include "storage/AtomicFile.h"
#include "storage/FileChangeWatch.h"
#include "support/TempDir.h"

namespace velmora::storage {
namespace {

namespace fs = std::filesystem;

// Where the look at the watch happens, relative to the runtime's turns.
struct Place {
  const char* where;
  // Makes the change, then looks, as that place does; gives what the look said.
  std::function<bool(engine::Runtime&, engine::VirtualClock&, FileChangeWatch&,
                     const std::function<void()>& change)>
      changeThenLook;
};

const std::vector<Place>& Places() {
  static const std::vector<Place> places = {
      {"outside any turn",
       [](engine::Runtime&, engine::VirtualClock&, FileChangeWatch& watch,
          const std::function<void()>& change) {
         change();
         return watch.Changed();
       }},
      {"in work posted after the change",
       [](engine::Runtime& runtime, engine::VirtualClock& clock, FileChangeWatch& watch,
          const std::function<void()>& change) {
         change();
         std::optional<bool> seen;
         runtime.Post([&] { seen = watch.Changed(); });
         clock.RunFrames(1);
         EXPECT_TRUE(seen.has_value());
         return seen.value_or(false);
       }},
      {"in work posted by the work that made the change",
       [](engine::Runtime& runtime, engine::VirtualClock& clock, FileChangeWatch& watch,
          const std::function<void()>& change) {
         std::optional<bool> seen;
         runtime.Post([&] {
           change();
           runtime.Post([&] { seen = watch.Changed(); });
         });
         clock.RunFrames(2);
         EXPECT_TRUE(seen.has_value());
         return seen.value_or(false);
       }},
      {"in a frame step after the change",
       [](engine::Runtime& runtime, engine::VirtualClock& clock, FileChangeWatch& watch,
          const std::function<void()>& change) {
         std::optional<bool> seen;
         change();
         engine::FrameHookHandle pump = runtime.AddPump([&] { seen = watch.Changed(); });
         clock.RunFrames(1);
         EXPECT_TRUE(seen.has_value());
         return seen.value_or(false);
       }},
  };
  return places;
}

// Wherever it is looked at, the watch tells of a change made before the look
// exactly once, and of no change when there was none; also while work with
// nothing to do with the file keeps the runtime's turns going.
TEST(FileChangeWatchLoopTest, EveryPlaceOfALookSeesTheChangeBeforeItOnce) {
  for (const Place& place : Places()) {
    SCOPED_TRACE(place.where);
    velmora::testing::TempDir dir;
    const fs::path file = dir.Path() / "GameAndVersion.json";
    AtomicFile::Write(file, "{}");
    engine::Runtime runtime(dir.Path());
    engine::VirtualClock clock(runtime);
    FileChangeWatch watch(file);
    ASSERT_TRUE(watch.Watching());
    EXPECT_FALSE(watch.Changed());  // made before the change: nothing yet
    const auto write = [&] { AtomicFile::Write(file, "{\"a\":1}"); };
    const auto nothing = [] {};
    for (int round = 0; round < 3; ++round) {
      SCOPED_TRACE(round);
      EXPECT_TRUE(place.changeThenLook(runtime, clock, watch, write));
      runtime.Post([] {});  // a turn with work that does not look
      clock.RunFrames(1);
      EXPECT_FALSE(place.changeThenLook(runtime, clock, watch, nothing));
    }
  }
}

// A watch made under a runtime that has ended is polled by the next one.
TEST(FileChangeWatchLoopTest, AWatchOutlivingItsRuntimeIsPolledByTheNextOne) {
  velmora::testing::TempDir dir;
  const fs::path file = dir.Path() / "GameAndVersion.json";
  AtomicFile::Write(file, "{}");
  std::optional<FileChangeWatch> watch;
  {
    engine::Runtime first(dir.Path());
    watch.emplace(file);
    EXPECT_FALSE(watch->Changed());
  }
  engine::Runtime second(dir.Path());
  engine::VirtualClock clock(second);
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    AtomicFile::Write(file, "{\"round\":" + std::to_string(round) + "}");
    std::optional<bool> seen;
    second.Post([&] { seen = watch->Changed(); });
    clock.RunFrames(1);
    EXPECT_EQ(seen, std::optional<bool>(true));
  }
}

// A change made, and a look posted after it, at the very moment the runtime
// polls its watches (here by another watch's action): the look still sees it.
TEST(FileChangeWatchLoopTest, AChangeMadeWhileTheRuntimePollsIsSeenByWorkPostedAfterIt) {
  velmora::testing::TempDir dir;
  const fs::path file = dir.Path() / "GameAndVersion.json";
  AtomicFile::Write(file, "{}");
  engine::Runtime runtime(dir.Path());
  engine::VirtualClock clock(runtime);
  FileChangeWatch watch(file);
  EXPECT_FALSE(watch.Changed());  // registered with the runtime from here on
  const int raised = ::eventfd(1, EFD_NONBLOCK | EFD_CLOEXEC);
  ASSERT_GE(raised, 0);
  std::optional<bool> seen;
  int changes = 0;
  engine::FrameHookHandle meddler = runtime.WatchReadable(raised, [&] {
    std::uint64_t count = 0;
    (void)!::read(raised, &count, sizeof count);
    ++changes;
    AtomicFile::Write(file, "{\"a\":1}");
    runtime.Post([&] { seen = watch.Changed(); });
  });
  runtime.Post([] {});
  clock.RunFrames(3);
  meddler.Reset();
  ::close(raised);
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(seen, std::optional<bool>(true));
}

}  // namespace
}  // namespace velmora::storage
