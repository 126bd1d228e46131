// Game requests at their limits: archives beyond what they may unpack to or
// the disk holds, and answers whose asking document is gone.
#include "shell/GamePackageFlowFixture.h"

namespace velmora::shell {
namespace {

using namespace velmora::shell::test;

TEST_F(GamePackageFlowTest, AnArchiveBeyondItsLimitsOrTheDiskIsRefusedWithTheReason) {
  // Declares a pebibyte of zeros, more than any test machine has free.
  const std::string zeros(4096, '\0');
  const std::string huge =
      Bytes(velmora::testing::BuildRawZip({{.name = "index.html",
                                            .payload = velmora::testing::RawDeflate(zeros),
                                            .method = 8,
                                            .crc = velmora::testing::Crc(zeros),
                                            .declaredSize = std::uint64_t{1} << 50}}));
  const struct Row {
    const char* what;
    std::string archive;
    archive::ExtractionLimits limits;
    std::string error;  // the start of the page's _downloadError text
  } rows[] = {
      {"beyond the total",
       GameArchive("large"),
       {.maxTotalBytes = 20},
       GamePackageInstaller::kRefused +
           ": refused archive: its files unpack to more than the 20 bytes allowed."},
      {"beyond the ratio",
       huge,
       {},
       GamePackageInstaller::kRefused +
           ": refused archive: entry \\'index.html\\' is compressed more than 200:1."},
      {"beyond the free space",
       huge,
       {.maxTotalBytes = UINT64_MAX, .maxRatio = 0},
       GamePackageInstaller::kRefused + ": not enough free space: "},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    manager->GameFlow().gameLimits = row.limits;
    backend.Route("/limited.zip", Reply().Body(row.archive));
    Request("DownloadGame", "ludo", 1.0, backend.Url("/limited.zip"));
    WaitForAnswer();
    const std::string expected = "_downloadError('" + row.error;
    EXPECT_EQ(scripts().back().substr(0, expected.size()), expected) << scripts().back();
    EXPECT_TRUE(RecordedGames().empty());
    EXPECT_FALSE(fs::exists(data.Path() / "ludo"));  // nothing left behind
  }
  EXPECT_NE(scripts().back().find(" MB needed, "), std::string::npos) << scripts().back();
  EXPECT_NE(scripts().back().find(" MB free.')"), std::string::npos) << scripts().back();
}

TEST_F(GamePackageFlowTest, AnswersGoOnlyToTheDocumentThatAsked) {
  backend.Route("/ludo.zip", Reply().Body(GameArchive("ludo")));
  for (const char* loaded : {"a reload", "a navigation"}) {
    SCOPED_TRACE(loaded);
    fs::remove_all(data.Path() / "ludo");
    Install({});
    log.Sink().Clear();
    Request("DownloadGame", "ludo", 1.0, backend.Url("/ludo.zip"));
    ASSERT_TRUE(manager->GameFlow().IsBusy());
    page().StartLoad(std::string(loaded) == "a reload" ? page().Url() : Origin() + "/other.html");
    page().ClearScripts();
    WaitForAnswer();
    // The download still finished and was recorded; the new document heard nothing of it.
    EXPECT_TRUE(scripts().empty()) << scripts().front();
    EXPECT_EQ(RecordedGames(), std::vector<std::string>{"ludo 1"});
    EXPECT_TRUE(fs::is_regular_file(data.Path() / "ludo" / "1" / "index.html"));
    EXPECT_TRUE(
        log.Contains("A game request's answer was dropped: the page that asked has "
                     "loaded another document"));
    // The next request, from the document now shown, is taken and answered.
    Request("CheckAvailability", "ludo", 1.0);
    EXPECT_EQ(scripts(),
              std::vector<std::string>{"_downloadFlag('false','" + PlayUrl("ludo", "1") + "')"});
  }
}

}  // namespace
}  // namespace velmora::shell
