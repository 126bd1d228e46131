#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>

#include "storage/DataDirectoryLayout.h"
#include "storage/PreferenceStore.h"
#include "support/UpdateFixture.h"
#include "update/RejectedBundle.h"

namespace velmora::testing {
namespace {

using velmora::testing::Reply;

constexpr const char* kVersions = "/api/v1/versions";
constexpr const char* kArchive = "/bundle/build.zip";

struct RejectedRow {
  const char* name;
  const char* rejectedVersion;
  const char* rejectedPath;  // of the rejected archive's URL on the backend
  bool fetched;              // whether the advertised 2.0 is downloaded
};
std::ostream& operator<<(std::ostream& out, const RejectedRow& row) { return out << row.name; }

class SplashRejectedBundleTest : public UpdateFixture,
                                 public ::testing::WithParamInterface<RejectedRow> {};

// The backend advertises 2.0 at kArchive over the installed 1.0. While that
// very version and URL are the rejected ones, nothing is fetched and the
// splash goes on as if the bundle were current; any other pair is fetched.
TEST_P(SplashRejectedBundleTest, FetchesOnlyWhatWasNotRejected) {
  WriteDataFile("build/index.html", "old page");
  storage::PreferenceStore::SetHtmlVersion("1.0");
  std::filesystem::create_directories(
      DataFile(std::string(storage::DataDirectoryLayout::kUpdateState)));
  update::RejectedBundle::Record(data.Path(), GetParam().rejectedVersion,
                                 backend->Url(GetParam().rejectedPath));
  backend->Route(kVersions, Reply().Body(VersionsBody("1.0", "2.0", backend->Url(kArchive))));
  backend->Route(kArchive, Reply().Body(ZipText({{"build/index.html", "new page"}})));
  StartApp();
  if (!GetParam().fetched) {
    // Decided as for a current bundle: a full bar, then the usual poll.
    ASSERT_TRUE(RunUntil([&] { return screens.splashScript->IsScheduled("LoadPage"); }));
    EXPECT_FALSE(screens.downloadPanel->ActiveSelf());
    EXPECT_EQ(screens.bundlePercentage->GetText(), "100%");
    EXPECT_EQ(screens.bundleSlider->GetValue(), 100.0f);
  }
  ASSERT_TRUE(RunUntil([&] { return dashboardLoads > 0; }));
  EXPECT_EQ(RequestsFor(kArchive), GetParam().fetched ? 1u : 0u);
  EXPECT_EQ(storage::PreferenceStore::GetHtmlVersion(), GetParam().fetched ? "2.0" : "1.0");
  EXPECT_EQ(ReadDataFile("build/index.html"), GetParam().fetched ? "new page" : "old page");
}

INSTANTIATE_TEST_SUITE_P(
    Rows, SplashRejectedBundleTest,
    ::testing::Values(RejectedRow{"SameVersionAndUrl", "2.0", kArchive, false},
                      RejectedRow{"SameUrlOtherVersion", "1.9", kArchive, true},
                      RejectedRow{"SameVersionOtherUrl", "2.0", "/bundle/2.0/build.zip", true}),
    [](const ::testing::TestParamInfo<RejectedRow>& info) { return info.param.name; });

}  // namespace
}  // namespace velmora::testing
