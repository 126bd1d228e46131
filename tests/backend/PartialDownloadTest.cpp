#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "backend/PartialDownload.h"
#include "support/FileText.h"
#include "support/TempDir.h"

namespace velmora::backend {
namespace {

namespace fs = std::filesystem;

constexpr const char* kUrl = "http://127.0.0.1:1/build.zip";

void Write(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// Only a record that names the URL, a one-line validator and a total beyond
// the part lets the part be resumed from; anything else removes both.
TEST(PartialDownloadTest, OnlyAFittingRecordIsResumedFromAndAnythingElseIsRemoved) {
  struct Case {
    const char* name;
    const char* record;  // nullptr: no record file
    bool resumes;
  };
  const Case cases[] = {
      {"fits", R"({"url":"http://127.0.0.1:1/build.zip","validator":"\"v\"","total":10})", true},
      {"another url", R"({"url":"http://127.0.0.1:1/other.zip","validator":"\"v\"","total":10})",
       false},
      {"total not beyond the part",
       R"({"url":"http://127.0.0.1:1/build.zip","validator":"\"v\"",)"
       R"("total":4})",
       false},
      {"no validator", R"({"url":"http://127.0.0.1:1/build.zip","validator":"","total":10})",
       false},
      {"validator with a line break",
       R"({"url":"http://127.0.0.1:1/build.zip","validator":"\"v\"\r\nX: y","total":10})", false},
      {"total as text",
       R"({"url":"http://127.0.0.1:1/build.zip","validator":"\"v\"","total":"10"})", false},
      {"url as a number", R"({"url":5,"validator":"\"v\"","total":10})", false},
      {"not JSON", "{url", false},
      {"an array", "[1,2]", false},
      {"no record", nullptr, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    velmora::testing::TempDir dir;
    const fs::path folder = dir.Path() / ".update-state" / "partial-downloads";
    fs::create_directories(folder);
    Write(folder / "bundle.part", "01234");
    if (c.record != nullptr) Write(folder / "bundle.json", c.record);
    PartialDownload partial(folder, "bundle");
    const net::DownloadOptions options = partial.ResumeFor(kUrl);
    EXPECT_EQ(options.Resumes(), c.resumes);
    if (c.resumes) {
      EXPECT_EQ(options.resumeFrom, 5u);
      EXPECT_EQ(options.validator, "\"v\"");
      EXPECT_EQ(options.resumeTotal, 10u);
      EXPECT_EQ(velmora::testing::ReadFileText(partial.Part()), "01234");
    } else {
      EXPECT_FALSE(fs::exists(folder / "bundle.part"));
      EXPECT_FALSE(fs::exists(folder / "bundle.json"));
    }
  }
}

TEST(PartialDownloadTest, KeepsARecordOnlyForAResumableFailure) {
  velmora::testing::TempDir dir;
  const fs::path folder = dir.Path() / "parts";
  PartialDownload partial(folder, "game");
  partial.ResumeFor(kUrl);  // creates the folder, owner-only
  EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);
  Write(partial.Part(), "0123");
  net::DownloadResult cut;
  cut.resumable = true;
  cut.received = 4;
  cut.announced = 9;
  cut.validator = "Wed, 01 Jan 2025 00:00:00 GMT";
  partial.Keep(kUrl, cut);
  const net::DownloadOptions again = partial.ResumeFor(kUrl);
  EXPECT_EQ(again.resumeFrom, 4u);
  EXPECT_EQ(again.validator, cut.validator);
  EXPECT_EQ(again.resumeTotal, 9u);

  net::DownloadResult failed = cut;
  failed.resumable = false;  // a hash mismatch, a full disk, an error status
  partial.Keep(kUrl, failed);
  EXPECT_FALSE(fs::exists(partial.Part()));
  EXPECT_FALSE(fs::exists(folder / "game.json"));
}

}  // namespace
}  // namespace velmora::backend
