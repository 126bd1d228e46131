#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <string>

#include "shell/BundleTrial.h"
#include "storage/PreferenceStore.h"
#include "support/FileText.h"
#include "support/ShellFixture.h"
#include "support/ZipFixture.h"
#include "update/BundleInstaller.h"
#include "update/RejectedBundle.h"

namespace velmora::shell {
namespace {

namespace fs = std::filesystem;
using velmora::webview::FakePageView;

const std::string kUrl = "http://127.0.0.1:9/2.0/build.zip";

// The dashboard over a data directory where bundle 2.0 has just replaced
// 1.0 (or, with `firstInstall`, was installed where there was none).
class BundleTrialFixture : public velmora::testing::ShellFixture {
 protected:
  void InstallNewBundle(bool firstInstall = false) {
    if (!firstInstall) {
      fs::create_directories(data.Path() / "build");
      std::ofstream(data.Path() / "build/index.html") << "old page";
      storage::PreferenceStore::SetHtmlVersion("1.0");
    }
    const auto bytes = velmora::testing::BuildZip({{"build/index.html", "new page"}});
    const fs::path archive = scratch.Path() / "build.zip";
    std::ofstream(archive, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    update::BundleInstaller installer(data.Path());
    installer.source = kUrl;
    ASSERT_TRUE(installer.Install(archive, "2.0").Ok());
  }
  // The dashboard starts and its web view initialises: the first load is under way.
  void StartFirstLoad() {
    StartDashboard();
    view->Initialize();
    clock.RunFrames(1);
  }
  std::string Page() const {
    return velmora::testing::ReadFileText(data.Path() / "build/index.html");
  }
  long RejectionLines() const {
    const auto lines = log.Lines();
    return std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
      return line.find("was rejected") != std::string::npos;
    });
  }
  void ExpectKept() {
    EXPECT_EQ(Page(), "new page");
    EXPECT_EQ(storage::PreferenceStore::GetHtmlVersion(), "2.0");
    EXPECT_TRUE(page().LoadedUrls().empty());
    EXPECT_EQ(page().CacheIgnoringReloads(), 0);
    EXPECT_EQ(RejectionLines(), 0);
    EXPECT_FALSE(update::RejectedBundle::Matches(data.Path(), "2.0", kUrl));
  }
};

struct FailingLoad {
  const char* name;
  std::function<void(FakePageView&)> page;
  const char* reason;
};

class BundleTrialFailureTest : public BundleTrialFixture,
                               public ::testing::WithParamInterface<FailingLoad> {};

// A failed first load puts 1.0 back, says so in one line, loads the index
// again, and the restored page gets the usual handoff; it is on no trial.
TEST_P(BundleTrialFailureTest, PutsThePreviousBundleBackAndLoadsItsIndex) {
  InstallNewBundle();
  StartFirstLoad();
  GetParam().page(page());
  clock.RunFrames(1);
  EXPECT_EQ(Page(), "old page");
  EXPECT_EQ(storage::PreferenceStore::GetHtmlVersion(), "1.0");
  EXPECT_TRUE(update::RejectedBundle::Matches(data.Path(), "2.0", kUrl));
  EXPECT_TRUE(log.Contains(std::string("The web bundle 2.0 was rejected and 1.0 restored: ") +
                           GetParam().reason));
  EXPECT_EQ(RejectionLines(), 1);
  // The index shown again, none of it from the browser's copies of 2.0.
  EXPECT_EQ(page().Url(), manager->uri);
  EXPECT_EQ(page().CacheIgnoringReloads(), 1);
  EXPECT_TRUE(scripts().empty());  // the rejected page is told nothing

  page().StartLoad(manager->uri);
  page().FinishLoad();
  RunFor(0.31);
  EXPECT_EQ(scripts(), std::vector<std::string>{"_clearDataFromStore()"});
  page().FailLoad("HTTP 500", 500);
  RunFor(BundleTrial::kLoadSeconds + 1);
  EXPECT_EQ(Page(), "old page");
  EXPECT_EQ(page().CacheIgnoringReloads(), 1);
  EXPECT_EQ(RejectionLines(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Loads, BundleTrialFailureTest,
    ::testing::Values(
        FailingLoad{"NotFound", [](FakePageView& page) { page.FailLoad("HTTP 404", 404); },
                    "the index page answered HTTP 404"},
        FailingLoad{"Unreachable",
                    [](FakePageView& page) { page.FailLoad("net::ERR_CONNECTION_REFUSED"); },
                    "the page did not load: net::ERR_CONNECTION_REFUSED"},
        FailingLoad{"Throws",
                    [](FakePageView& page) { page.ThrowException("Uncaught Error: boom"); },
                    "the page threw before it loaded: Uncaught Error: boom"},
        FailingLoad{"RejectsThenThrows",
                    [](FakePageView& page) {
                      page.ThrowException("Uncaught (in promise) late", true);
                      page.ThrowException("Uncaught TypeError: x is undefined");
                    },
                    "the page threw before it loaded: Uncaught TypeError: x is undefined"}),
    [](const auto& info) { return std::string(info.param.name); });

using BundleTrialTest = BundleTrialFixture;

TEST_F(BundleTrialTest, NoLoadEventWithinFifteenSecondsRollsBack) {
  InstallNewBundle();
  StartFirstLoad();
  RunFor(BundleTrial::kLoadSeconds - 0.05);
  EXPECT_EQ(Page(), "new page");
  RunFor(0.1);
  EXPECT_EQ(Page(), "old page");
  EXPECT_TRUE(log.Contains(
      "The web bundle 2.0 was rejected and 1.0 restored: the page did not finish loading "
      "within 15 s"));
  EXPECT_EQ(page().CacheIgnoringReloads(), 1);
}

// A page that moved on from the index before it failed: the index is loaded.
TEST_F(BundleTrialTest, AfterAMoveToAnotherPageTheIndexIsLoaded) {
  InstallNewBundle();
  StartFirstLoad();
  const std::string index = manager->uri;
  page().StartLoad(Origin() + "/build/other.html");
  page().ThrowException("Uncaught Error: boom");
  EXPECT_EQ(Page(), "old page");
  EXPECT_EQ(page().LoadedUrls(), std::vector<std::string>{index});
  EXPECT_EQ(page().CacheIgnoringReloads(), 0);
}

// What happens after the load event, and unhandled promise rejections, are
// no failure of the trial: the new bundle stays and its trial is over.
TEST_F(BundleTrialTest, ALoadEventPassesTheTrialAndARejectedPromiseDoesNotFailIt) {
  InstallNewBundle();
  StartFirstLoad();
  page().ThrowException("Uncaught (in promise) Error: no answer", true);
  page().FinishLoad();
  page().ThrowException("Uncaught Error: after the load");
  page().StartLoad(manager->uri);
  page().FailLoad("HTTP 404", 404);
  RunFor(BundleTrial::kLoadSeconds + 1);
  ExpectKept();
  EXPECT_FALSE(update::BundleInstaller(data.Path()).OnTrial());
  EXPECT_FALSE(controller->trial->Watching());
}

// A view started before the dashboard waited on the blank page: its load is
// not the index's, and the trial goes on.
TEST_F(BundleTrialTest, TheBlankPageOfAViewStartedEarlierDoesNotPassTheTrial) {
  InstallNewBundle();
  StartFirstLoad();
  page().StartLoad(velmora::webview::WebView::kBlankPage);
  page().FinishLoad();
  EXPECT_TRUE(controller->trial->Watching());
  page().StartLoad(manager->uri);
  page().FailLoad("HTTP 404", 404);
  EXPECT_EQ(Page(), "old page");
}

TEST_F(BundleTrialTest, AFirstInstallIsNotTried) {
  InstallNewBundle(true);
  StartFirstLoad();
  EXPECT_FALSE(controller->trial->Watching());
  page().FailLoad("HTTP 404", 404);
  RunFor(BundleTrial::kLoadSeconds + 1);
  ExpectKept();
}

TEST_F(BundleTrialTest, ABundleWhoseTrialPassedEarlierIsNotTriedAgain) {
  InstallNewBundle();
  update::BundleInstaller(data.Path()).TrialPassed();
  StartFirstLoad();
  EXPECT_FALSE(controller->trial->Watching());
  page().ThrowException("Uncaught Error: boom");
  RunFor(BundleTrial::kLoadSeconds + 1);
  ExpectKept();
}

}  // namespace
}  // namespace velmora::shell
