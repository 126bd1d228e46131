// What the demo does in the running shell after --watch packed a change:
// the pack installed as an update, the dashboard's page loaded again, and
// the session handed to it as after any load.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include "demo/DemoBundle.h"
#include "storage/PreferenceStore.h"
#include "support/FileText.h"
#include "support/ShellFixture.h"
#include "update/BundlePacker.h"

namespace velmora::demo {
namespace {

namespace fs = std::filesystem;
using velmora::testing::ReadFileText;

void WriteFile(const fs::path& path, const std::string& content) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

// Starts each test from an installed and displayed version 1, then gives it a packed version 2 to
// reinstall. The tests read the outcome from the data folder, the stored version, the page's loads
// and the scripts run in it.
class DemoBundleReinstallTest : public velmora::testing::ShellFixture {
 protected:
  // The shell shows version 1 of the bundle, with a player logged in.
  void SetUp() override {
    WriteFile(data.Path() / "build/index.html", "version one");
    // Version 2 has no such file, so its absence later proves that the old folder was replaced and
    // not merely written over.
    WriteFile(data.Path() / "build/old.js", "only in one");
    storage::PreferenceStore::SetHtmlVersion("1");
    OpenDashboard();
    Post("UpdateObject", R"({"userName":"asha","authToken":{"accessToken":"tok-7"}})");
    RunFor(shell::SessionHandoff::kHandOffDelay + 0.05);  // past the first load's handoff
    // Without this, a session script from the first load could be counted as one from the reload.
    page().ClearScripts();
  }
  // Version 2 of the bundle, packed by the packer.
  PackedBundle PackTwo() {
    WriteFile(scratch.Path() / "pages/index.html", "version two");
    WriteFile(scratch.Path() / "pages/js/app.js", "two");
    // Only the version, folder and published fields are filled; the path and names matter to a
    // backend that serves the pack, and none does here.
    PackedBundle pack;
    pack.version = 2;
    pack.folder = scratch.Path() / "pack-2";
    EXPECT_TRUE(update::BundlePacker::Pack(scratch.Path() / "pages", "2", "http://127.0.0.1:9",
                                           pack.folder, pack.published));
    return pack;
  }
  // Compares only the beginning, because a script's arguments follow the function name.
  bool ScriptRan(const std::string& start) {
    return std::any_of(scripts().begin(), scripts().end(),
                       [&](const std::string& script) { return script.starts_with(start); });
  }
};

TEST_F(DemoBundleReinstallTest, InstallsThePackReloadsThePageAndHandsItTheSession) {
  const auto loadsBefore = page().LoadedUrls().size();
  // The checks come right after this call with no RunFor between, so the files, the stored version
  // and the new load request must all be in place when it returns.
  DemoBundle::Reinstall(runtime, PackTwo());
  EXPECT_EQ(storage::PreferenceStore::GetHtmlVersion(), "2");
  EXPECT_EQ(ReadFileText(data.Path() / "build/index.html"), "version two");
  EXPECT_EQ(ReadFileText(data.Path() / "build/js/app.js"), "two");
  EXPECT_FALSE(fs::exists(data.Path() / "build/old.js"));
  ASSERT_EQ(page().LoadedUrls().size(), loadsBefore + 1);
  EXPECT_EQ(page().LoadedUrls().back(), manager->uri);  // the dashboard's page again

  // The load ends only when the test says so, and the handoff follows after its delay. The extra
  // 0.05 carries the run just past that moment.
  page().FinishLoad();
  RunFor(shell::SessionHandoff::kHandOffDelay + 0.05);
  // Exactly one is required: none would mean the session was lost on reload, two that it was
  // handed over twice.
  EXPECT_EQ(std::count_if(scripts().begin(), scripts().end(),
                          [](const std::string& script) {
                            return script.starts_with("navigateToDashboard(") &&
                                   script.find("\"tok-7\"") != std::string::npos;
                          }),
            1);
  EXPECT_FALSE(ScriptRan("_clearDataFromStore"));
}

TEST_F(DemoBundleReinstallTest, APackThatDoesNotInstallLeavesTheBundleAndThePageAsTheyWere) {
  PackedBundle pack = PackTwo();
  // Spoiled after packing, so the published fields still describe the good archive while the
  // folder holds a bad one.
  WriteFile(pack.folder / "build.zip", "not an archive");
  const auto loadsBefore = page().LoadedUrls().size();
  DemoBundle::Reinstall(runtime, pack);
  // The version must stay at 1 along with the files; recording 2 here would claim a bundle that is
  // not installed.
  EXPECT_EQ(storage::PreferenceStore::GetHtmlVersion(), "1");
  EXPECT_EQ(ReadFileText(data.Path() / "build/index.html"), "version one");
  EXPECT_EQ(page().LoadedUrls().size(), loadsBefore);
  const auto lines = log.Lines();
  // The text after the colon is the reason, which is left open here so its wording can change.
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
    return line.starts_with("Demo: web bundle version 2 was not installed: ");
  }));
}

}  // namespace
}  // namespace velmora::demo
