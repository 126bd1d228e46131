// "DownloadGame" with the package's SHA-256 in its payload, and the next
// request of the same game and version after a download was cut off.

#include <atomic>
#include <nlohmann/json.hpp>
#include <optional>

#include "shell/GamePackageFlowFixture.h"
#include "shell/PageScripts.h"
#include "storage/DownloadPlaces.h"
#include "support/NetTestHelpers.h"
#include "text/Sha256.h"

namespace velmora::shell {
namespace {

using namespace velmora::shell::test;
using velmora::testing::RangedReply;
using velmora::testing::RecordedRequest;

class GamePackageIntegrityTest : public GamePackageFlowTest {
 protected:
  // "DownloadGame" of ludo 2 from /ludo.zip with `sha256` as given (a JSON value).
  void RequestLudo(const nlohmann::json& sha256) {
    nlohmann::json payload = {
        {"gameType", "ludo"}, {"version", 2}, {"zipUrl", backend.Url("/ludo.zip")}};
    if (!sha256.is_discarded()) payload["sha256"] = sha256;
    Post("DownloadGame", payload.dump());
    WaitForAnswer();
  }
  // Serves the archive as a server that takes up resumes, the first answer
  // cut after `cutFirst` bytes when set, counting the body bytes it answers.
  void ServeArchive(std::optional<size_t> cutFirst = std::nullopt) {
    backend.Route("/ludo.zip", [this, cutFirst](const RecordedRequest& request) {
      const bool first = answers++ == 0;
      Reply reply = RangedReply(request, archive, "\"l2\"", first ? cutFirst : std::nullopt);
      bytes += reply.body.size();
      return reply;
    });
  }

  const std::string archive =
      Bytes(BuildZip({{"index.html", "<title>ludo</title>"},
                      {"assets/app.js", velmora::testing::PatternBytes(40000, 4)}}));
  std::atomic<int> answers{0};
  std::atomic<size_t> bytes{0};
};

TEST_F(GamePackageIntegrityTest,
       APackageThatDoesNotMatchItsHashIsAnsweredWithAnErrorAndNotInstalled) {
  ServeArchive();
  const nlohmann::json cases[] = {
      text::Sha256::Of("another package"),  // another file's
      "abc",                                // not 64 hex digits
      12345,                                // not text at all
  };
  for (const nlohmann::json& sha256 : cases) {
    SCOPED_TRACE(sha256.dump());
    RequestLudo(sha256);
    ASSERT_FALSE(scripts().empty());
    EXPECT_EQ(scripts().back(),
              PageScripts::DownloadError("The downloaded archive did not match its checksum."));
    EXPECT_TRUE(RecordedGames().empty());
    EXPECT_FALSE(fs::exists(data.Path() / "ludo"));
    EXPECT_TRUE(fs::is_empty(data.Path() / ".update-state" / "partial-downloads"));
  }
}

TEST_F(GamePackageIntegrityTest, AMatchingOrAbsentHashInstallsTheGame) {
  ServeArchive();
  const nlohmann::json cases[] = {text::Sha256::Of(archive), nullptr, "",
                                  nlohmann::json(nlohmann::json::value_t::discarded)};
  for (const nlohmann::json& sha256 : cases) {
    SCOPED_TRACE(sha256.dump());
    Install({});
    fs::remove_all(data.Path() / "ludo");
    RequestLudo(sha256);
    EXPECT_EQ(scripts().back(), PageScripts::DownloadCompleted(PlayUrl("ludo", "2")));
    EXPECT_EQ(ReadFileText(data.Path() / "ludo" / "2" / "index.html"), "<title>ludo</title>");
  }
}

TEST_F(GamePackageIntegrityTest, TheNextRequestOfTheSameGameFetchesOnlyWhatACutOffLeftOut) {
  const size_t cut = archive.size() * 6 / 10;
  ServeArchive(cut);
  RequestLudo(text::Sha256::Of(archive));
  EXPECT_TRUE(scripts().back().starts_with("_downloadError('")) << scripts().back();
  EXPECT_TRUE(RecordedGames().empty());
  RequestLudo(text::Sha256::Of(archive));
  EXPECT_EQ(scripts().back(), PageScripts::DownloadCompleted(PlayUrl("ludo", "2")));
  EXPECT_EQ(bytes.load(), archive.size()) << "the second request fetched only the rest";
  EXPECT_EQ(ReadFileText(data.Path() / "build.zip"), archive);
  EXPECT_EQ(RecordedGames(), std::vector<std::string>{"ludo 2"});
}

TEST_F(GamePackageIntegrityTest, TooLittleFreeSpaceIsAnsweredWithAnErrorAndInstallsNothing) {
  ServeArchive();
  Install({MakeGame("ludo", 1.0f)});
  const auto previous = storage::DownloadPlaces::SetFreeSpaceProbe(
      [](const fs::path&) { return std::optional<std::uint64_t>(10); });
  RequestLudo(nlohmann::json(nlohmann::json::value_t::discarded));
  storage::DownloadPlaces::SetFreeSpaceProbe(previous);
  EXPECT_EQ(scripts().back(), PageScripts::DownloadError("not enough free space: 1 MB needed"));
  EXPECT_EQ(RecordedGames(), std::vector<std::string>{"ludo 1"});
  EXPECT_FALSE(fs::exists(data.Path() / "ludo" / "2"));
  EXPECT_FALSE(fs::exists(data.Path() / "build.zip"));
}

}  // namespace
}  // namespace velmora::shell
