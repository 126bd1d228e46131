// The web bundle unpacked beside the frames (InstallInBackground): the same
// installation as Install, its commit and renames beside the frames, its
// record on the main thread, and what an owner that ends meanwhile leaves
// for Recover.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "archive/BackgroundUnpack.h"
#include "engine/Runtime.h"
#include "engine/VirtualClock.h"
#include "storage/DataDirectoryLayout.h"
#include "storage/PreferenceStore.h"
#include "support/FileText.h"
#include "support/FrameLoop.h"
#include "support/HeldUnpack.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"
#include "support/ZipFixture.h"
#include "update/BundleInstaller.h"
#include "update/BundleManifest.h"
#include "update/InstalledBundleManifest.h"

namespace velmora::update {
namespace {

namespace fs = std::filesystem;
using velmora::testing::HeldUnpack;
using velmora::testing::RunFramesUntil;

const std::string kUnfinished = "An earlier update of the web content could not be finished.";

class BundleInstallerBackgroundTest : public ::testing::Test {
 protected:
  BundleInstallerBackgroundTest() {
    Write("build/index.html", "old page");
    storage::PreferenceStore::SetHtmlVersion("1.0");
  }

  void Write(const std::string& name, const std::string& content) const {
    fs::create_directories((data.Path() / name).parent_path());
    std::ofstream(data.Path() / name, std::ios::binary) << content;
  }
  fs::path Archive(const std::vector<velmora::testing::ZipEntry>& entries) const {
    const auto bytes = velmora::testing::BuildZip(entries);
    const fs::path path = data.Path() / "build.zip";
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return path;
  }
  fs::path NewArchive() const {
    return Archive({{"build/index.html", "new page"}, {"build/js/app.js", "new script"}});
  }
  std::string Page() const {
    return velmora::testing::ReadFileText(data.Path() / "build/index.html");
  }
  bool WorkLeft() const {
    return fs::exists(data.Path() / storage::DataDirectoryLayout::kBundleWork);
  }

  // Starts `installer` in the background; the outcome lands in `outcome`.
  void Start(BundleInstaller& installer, archive::BackgroundUnpack& worker,
             const fs::path& archive) {
    installer.InstallInBackground(worker, runtime, archive, "2.0",
                                  [this](const engine::Result& result) {
                                    doneOnMainThread = std::this_thread::get_id() == mainThread;
                                    outcome = result;
                                    ++calls;
                                  });
  }

  velmora::testing::LogCapture log;
  velmora::testing::TempDir data;
  engine::Runtime runtime{data.Path()};
  engine::VirtualClock clock{runtime};
  std::thread::id mainThread = std::this_thread::get_id();
  std::optional<engine::Result> outcome;
  int calls = 0;
  bool doneOnMainThread = false;
};

TEST_F(BundleInstallerBackgroundTest, UnpacksBesideTheFramesThenCommitsAndRecordsOnTheMainThread) {
  HeldUnpack held;
  archive::BackgroundUnpack worker;
  BundleInstaller installer(data.Path());
  installer.source = "http://127.0.0.1/build.zip";
  Start(installer, worker, NewArchive());
  EXPECT_EQ(calls, 0);
  ASSERT_TRUE(RunFramesUntil(clock, [&] { return held.Entered(); }));
  EXPECT_FALSE(held.OnMainThread());

  // Frames go on; nothing in place has changed, and every other installer
  // leaves the staging alone meanwhile.
  const auto frames = runtime.FrameCount();
  clock.RunFrames(4);
  EXPECT_EQ(runtime.FrameCount(), frames + 4);
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(Page(), "old page");
  EXPECT_EQ(storage::PreferenceStore::GetHtmlVersion(), "1.0");
  EXPECT_FALSE(BundleInstaller(data.Path()).Recover());
  const auto other = BundleInstaller(data.Path()).Install(data.Path() / "other.zip", "3.0");
  EXPECT_EQ(other.Message(), kUnfinished);

  held.Release();
  ASSERT_TRUE(RunFramesUntil(clock, [&] { return calls > 0; }));
  clock.RunFrames(2);
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(doneOnMainThread);
  ASSERT_TRUE(outcome->Ok()) << outcome->Describe();
  EXPECT_EQ(Page(), "new page");
  EXPECT_EQ(velmora::testing::ReadFileText(data.Path() / "build/js/app.js"), "new script");
  EXPECT_EQ(storage::PreferenceStore::GetHtmlVersion(), "2.0");
  // The leftovers go beside the frames too.
  ASSERT_TRUE(RunFramesUntil(clock, [&] { return !worker.Running(); }));
  EXPECT_FALSE(WorkLeft());
  // As Install leaves it: the old bundle kept on trial, the new manifest kept.
  const auto previous = installer.Previous();
  ASSERT_TRUE(previous.has_value());
  EXPECT_EQ(previous->version, "1.0");
  EXPECT_TRUE(installer.OnTrial());
  EXPECT_TRUE(fs::exists(InstalledBundleManifest::PathIn(data.Path())));
  // The staging is the installers' again.
  EXPECT_TRUE(BundleInstaller(data.Path()).Recover());
}

// A crash at any point after the unpack, then the next start: old or new
// bundle, whole, as with Install.
TEST_F(BundleInstallerBackgroundTest, AnInterruptionAnywhereIsFinishedOrUndoneByRecover) {
  const fs::path pristine = data.Path().string() + "-pristine";
  fs::copy(data.Path(), pristine, fs::copy_options::recursive);
  bool committed = false;
  // Each run stops one step later, until one runs through.
  for (size_t stop = 0;; ++stop) {
    SCOPED_TRACE("interrupted after step " + std::to_string(stop));
    fs::remove_all(data.Path());
    fs::copy(pristine, data.Path(), fs::copy_options::recursive);
    archive::BackgroundUnpack worker;
    BundleInstaller crashing(data.Path());
    size_t seen = 0;
    std::vector<BundleInstaller::Step> steps;
    crashing.afterStep = [&](BundleInstaller::Step step) {
      steps.push_back(step);
      return seen++ != stop;
    };
    calls = 0;
    Start(crashing, worker, NewArchive());
    ASSERT_TRUE(RunFramesUntil(clock, [&] { return calls > 0; }));
    if (outcome->Ok()) break;  // past the last step
    EXPECT_EQ(outcome->Describe(), "installer: interrupted");
    ASSERT_TRUE(BundleInstaller(data.Path()).Recover());
    if (steps.back() == BundleInstaller::Step::Staged) {
      EXPECT_EQ(Page(), "old page");
      EXPECT_EQ(storage::PreferenceStore::GetHtmlVersion(), "1.0");
    } else {
      committed = true;
      EXPECT_EQ(Page(), "new page");
      EXPECT_EQ(storage::PreferenceStore::GetHtmlVersion(), "2.0");
    }
    EXPECT_FALSE(WorkLeft());
  }
  EXPECT_TRUE(committed);
  fs::remove_all(pristine);
}

TEST_F(BundleInstallerBackgroundTest, AnAssembledFolderIsFlushedBesideTheFramesThenCommitted) {
  HeldUnpack held;
  Write("assembled/build/index.html", "new page");
  const BundleManifest manifest =
      BundleManifest::OfFolder(data.Path() / "assembled" / "build", "build/", "2.0");
  archive::BackgroundUnpack worker;
  BundleInstaller installer(data.Path());
  installer.InstallStagedInBackground(worker, runtime, data.Path() / "assembled", "2.0", manifest,
                                      [this](const engine::Result& result) {
                                        outcome = result;
                                        ++calls;
                                      });
  ASSERT_TRUE(RunFramesUntil(clock, [&] { return held.Entered(); }));
  EXPECT_FALSE(held.OnMainThread());
  clock.RunFrames(3);
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(Page(), "old page");
  EXPECT_FALSE(BundleInstaller(data.Path()).Recover());  // the staging is left alone
  held.Release();
  ASSERT_TRUE(RunFramesUntil(clock, [&] { return calls > 0; }));
  ASSERT_TRUE(outcome->Ok()) << outcome->Describe();
  EXPECT_EQ(Page(), "new page");
  EXPECT_EQ(storage::PreferenceStore::GetHtmlVersion(), "2.0");
  EXPECT_FALSE(fs::exists(data.Path() / "assembled"));
  ASSERT_TRUE(RunFramesUntil(clock, [&] { return !worker.Running(); }));
  EXPECT_FALSE(WorkLeft());
  EXPECT_TRUE(fs::exists(InstalledBundleManifest::PathIn(data.Path())));  // the manifest given
}

// An update over a bundle with a kept generation: the generation given up
// and the staging's leftovers are removed on the unpack thread after the
// outcome, and until then every other installer leaves the work folder alone.
TEST_F(BundleInstallerBackgroundTest, TheLeftoversOfAnUpdateGoBesideTheFramesAfterItsOutcome) {
  ASSERT_TRUE(BundleInstaller(data.Path()).Install(NewArchive(), "1.5").Ok());
  ASSERT_TRUE(BundleInstaller(data.Path()).Install(NewArchive(), "1.8").Ok());
  // The unpack passes; the removal after it is held.
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> works{0};
  std::atomic<bool> removalHeld{false};
  archive::BackgroundUnpack::SetTestGate([&, released] {
    if (++works < 2) return;
    removalHeld = true;
    released.wait();
  });
  archive::BackgroundUnpack worker;
  BundleInstaller installer(data.Path());
  Start(installer, worker, NewArchive());
  ASSERT_TRUE(RunFramesUntil(clock, [&] { return calls > 0 && removalHeld; }));
  ASSERT_TRUE(outcome->Ok()) << outcome->Describe();
  EXPECT_EQ(storage::PreferenceStore::GetHtmlVersion(), "2.0");
  ASSERT_TRUE(installer.Previous().has_value());
  EXPECT_EQ(installer.Previous()->version, "1.8");
  // Nothing is left to commit, but the folder is in use.
  EXPECT_FALSE(fs::exists(data.Path() / storage::DataDirectoryLayout::kBundleWork / "commit"));
  EXPECT_TRUE(WorkLeft());
  clock.RunFrames(3);
  EXPECT_FALSE(BundleInstaller(data.Path()).Recover());
  EXPECT_EQ(BundleInstaller(data.Path()).Rollback().Message(), kUnfinished);
  release.set_value();
  ASSERT_TRUE(RunFramesUntil(clock, [&] { return !worker.Running(); }));
  EXPECT_FALSE(WorkLeft());
  archive::BackgroundUnpack::SetTestGate({});
  EXPECT_TRUE(BundleInstaller(data.Path()).Recover());
  EXPECT_EQ(installer.Previous()->version, "1.8");
  EXPECT_EQ(calls, 1);
}

TEST_F(BundleInstallerBackgroundTest, ADamagedArchiveFailsAsWithInstallAndChangesNothing) {
  archive::BackgroundUnpack worker;
  BundleInstaller installer(data.Path());
  const fs::path archive = data.Path() / "build.zip";
  std::ofstream(archive, std::ios::binary) << std::string(4096, 'x');
  Start(installer, worker, archive);
  ASSERT_TRUE(RunFramesUntil(clock, [&] { return calls > 0; }));
  EXPECT_EQ(outcome->Describe(),
            "archive: The downloaded content is damaged and could not be unpacked.");
  EXPECT_EQ(Page(), "old page");
  EXPECT_EQ(storage::PreferenceStore::GetHtmlVersion(), "1.0");
  EXPECT_FALSE(WorkLeft());
}

TEST_F(BundleInstallerBackgroundTest, AnOwnerEndingMidUnpackLeavesOnlyStagingForRecover) {
  auto held = std::make_unique<HeldUnpack>();
  auto worker = std::make_unique<archive::BackgroundUnpack>();
  BundleInstaller installer(data.Path());
  Start(installer, *worker, NewArchive());
  ASSERT_TRUE(RunFramesUntil(clock, [&] { return held->Entered(); }));
  held->Release();
  worker.reset();  // waits for the unpack, then drops its outcome
  clock.RunFrames(3);
  EXPECT_EQ(calls, 0);
  // Nothing committed: the old bundle and its version stand.
  EXPECT_EQ(Page(), "old page");
  EXPECT_EQ(storage::PreferenceStore::GetHtmlVersion(), "1.0");
  // The next start's Recover removes what was staged; an install then works.
  ASSERT_TRUE(BundleInstaller(data.Path()).Recover());
  EXPECT_FALSE(WorkLeft());
  ASSERT_TRUE(BundleInstaller(data.Path()).Install(NewArchive(), "2.0").Ok());
  EXPECT_EQ(Page(), "new page");
}

// Both ways of installing beside the frames: every step up to the renames
// on the unpack thread, the record and the kept generation on the main one.
TEST_F(BundleInstallerBackgroundTest, TheCommitAndTheRenamesRunBesideTheFramesTheRecordAfter) {
  using Step = BundleInstaller::Step;
  struct Case {
    const char* name;
    std::function<void(BundleInstaller&, archive::BackgroundUnpack&)> start;
  };
  const std::vector<Case> cases = {
      {"archive",
       [&](BundleInstaller& installer, archive::BackgroundUnpack& worker) {
         Start(installer, worker, NewArchive());
       }},
      {"assembled folder",
       [&](BundleInstaller& installer, archive::BackgroundUnpack& worker) {
         Write("assembled/build/index.html", "new page");
         const BundleManifest manifest =
             BundleManifest::OfFolder(data.Path() / "assembled" / "build", "build/", "2.0");
         installer.InstallStagedInBackground(worker, runtime, data.Path() / "assembled", "2.0",
                                             manifest, [this](const engine::Result& result) {
                                               outcome = result;
                                               ++calls;
                                             });
       }},
  };
  const std::vector<std::pair<Step, bool>> expected = {
      {Step::Staged, false},  {Step::Committed, false}, {Step::MovedAside, false},
      {Step::MovedIn, false}, {Step::Recorded, true},   {Step::Kept, true}};
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    std::mutex mutex;
    std::vector<std::pair<Step, bool>> seen;
    archive::BackgroundUnpack worker;
    BundleInstaller installer(data.Path());
    installer.afterStep = [&](Step step) {
      std::lock_guard lock(mutex);
      seen.emplace_back(step, std::this_thread::get_id() == mainThread);
      return true;
    };
    calls = 0;
    row.start(installer, worker);
    ASSERT_TRUE(RunFramesUntil(clock, [&] { return calls > 0 && !worker.Running(); }));
    ASSERT_TRUE(outcome->Ok()) << outcome->Describe();
    EXPECT_EQ(Page(), "new page");
    std::lock_guard lock(mutex);
    EXPECT_EQ(seen, expected);
    // The next row installs over this one again.
    storage::PreferenceStore::SetHtmlVersion("1.0");
  }
}

// Held once the commit is written: frames and other posted work go on,
// nothing is recorded, every other installer leaves the folder alone; the
// record and the outcome come after.
TEST_F(BundleInstallerBackgroundTest, WhileTheCommitIsHeldFramesGoOnAndTheRecordComesAfter) {
  HeldUnpack held(HeldUnpack::At::Step);
  archive::BackgroundUnpack worker;
  BundleInstaller installer(data.Path());
  installer.afterStep = held.HoldAt(BundleInstaller::Step::Committed);
  Start(installer, worker, NewArchive());
  ASSERT_TRUE(RunFramesUntil(clock, [&] { return held.Entered(); }));
  EXPECT_FALSE(held.OnMainThread());
  EXPECT_TRUE(fs::exists(data.Path() / storage::DataDirectoryLayout::kBundleWork / "commit"));

  bool postedRan = false;
  runtime.Post([&] { postedRan = true; });
  const auto frames = runtime.FrameCount();
  ASSERT_TRUE(RunFramesUntil(clock, [&] { return postedRan; }));
  clock.RunFrames(4);
  EXPECT_GE(runtime.FrameCount(), frames + 4);
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(storage::PreferenceStore::GetHtmlVersion(), "1.0");
  EXPECT_FALSE(installer.Previous().has_value());
  EXPECT_FALSE(BundleInstaller(data.Path()).Recover());

  held.Release();
  ASSERT_TRUE(RunFramesUntil(clock, [&] { return calls > 0; }));
  ASSERT_TRUE(outcome->Ok()) << outcome->Describe();
  EXPECT_TRUE(doneOnMainThread);
  EXPECT_EQ(Page(), "new page");
  EXPECT_EQ(storage::PreferenceStore::GetHtmlVersion(), "2.0");
  ASSERT_TRUE(installer.Previous().has_value());
  EXPECT_EQ(installer.Previous()->version, "1.0");
  ASSERT_TRUE(RunFramesUntil(clock, [&] { return !worker.Running(); }));
  EXPECT_FALSE(WorkLeft());
}

// An owner ending once the commit is written: its destructor waits for the
// renames, the outcome is dropped, and the next start finishes the swap as
// after a crash past the renames.
TEST_F(BundleInstallerBackgroundTest, AnOwnerEndingMidCommitLeavesTheSwapForRecoverToFinish) {
  HeldUnpack held(HeldUnpack::At::Step);
  auto worker = std::make_unique<archive::BackgroundUnpack>();
  BundleInstaller installer(data.Path());
  installer.afterStep = held.HoldAt(BundleInstaller::Step::Committed);
  Start(installer, *worker, NewArchive());
  ASSERT_TRUE(RunFramesUntil(clock, [&] { return held.Entered(); }));
  held.Release();
  worker.reset();  // waits for the renames, then drops the outcome
  clock.RunFrames(3);
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(Page(), "new page");
  EXPECT_EQ(storage::PreferenceStore::GetHtmlVersion(), "1.0");  // not recorded yet
  EXPECT_TRUE(WorkLeft());
  // The next start: the record and the kept generation, as Install leaves them.
  ASSERT_TRUE(BundleInstaller(data.Path()).Recover());
  EXPECT_EQ(Page(), "new page");
  EXPECT_EQ(velmora::testing::ReadFileText(data.Path() / "build/js/app.js"), "new script");
  EXPECT_EQ(storage::PreferenceStore::GetHtmlVersion(), "2.0");
  EXPECT_FALSE(WorkLeft());
  ASSERT_TRUE(installer.Previous().has_value());
  EXPECT_EQ(installer.Previous()->version, "1.0");
  EXPECT_TRUE(installer.OnTrial());
}

}  // namespace
}  // namespace velmora::update
