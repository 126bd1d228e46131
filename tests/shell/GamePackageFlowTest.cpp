/*
 * Most of these tests post a game request to the page, run frames until the flow is no longer
 * busy, then compare four traces: the scripts the page received, the recorded games, the folders
 * in the data directory and the backend's request count. A few call the flow's progress, error and
 * play URL functions directly. Routes must be set before the request that uses them. A second
 * download needs the first to be answered, because a busy flow ignores requests. Scripts pile up
 * over a test, so comparisons of the whole list clear it first or expect everything since the
 * fixture's start.
 */
#include "shell/GamePackageFlowFixture.h"

namespace velmora::shell {
namespace {

using namespace velmora::shell::test;

// A game archive (as GameArchive) padded to a whole number of hundredths of
// its size: its 100 equal pieces each end on a whole percentage.
std::string HundredthsArchive(const std::string& title) {
  // The archive is rebuilt for every pad, because its size counts the zip's own structures as well
  // as the contents. The loop has no upper bound: it ends only on a size divisible by 100.
  for (size_t pad = 0;; ++pad) {
    std::string archive = Bytes(BuildZip({{"index.html", "<title>" + title + "</title>"},
                                          {"assets/app.js", "start('" + title + "');"},
                                          {"pad.txt", std::string(pad, '.'), false, true}}));
    if (archive.size() % 100 == 0) return archive;
  }
}

// These answers arrive within the post itself: no frame runs between the request and the check,
// and the flow is not busy afterwards.
TEST_F(GamePackageFlowTest, CheckAvailabilityAnswersByExactTypeAndVersion) {
  Install({MakeGame("ludo", 2.5f)});
  struct Row {
    std::string gameType;
    double version;
    std::string answer;
  };
  // The flag says whether a download is needed, so 'true' comes with an empty URL. 2.5 is exact as
  // both float and double and matches the record. 2.50001 stays distinct even when narrowed to
  // float, since neighbouring floats there are about 0.0000002 apart. "Ludo" misses on case alone.
  const std::vector<Row> rows = {
      {"ludo", 2.5, "_downloadFlag('false','" + PlayUrl("ludo", "2.5") + "')"},
      {"ludo", 3, "_downloadFlag('true','')"},
      {"Ludo", 2.5, "_downloadFlag('true','')"},
      {"ludo", 2.50001, "_downloadFlag('true','')"},
  };
  for (const auto& row : rows) {
    // Without clearing both, the exact list comparison would also see the earlier rows' answers,
    // and the log check could be met by a line from a previous row with the same answer.
    page().ClearScripts();
    log.Sink().Clear();
    Request("CheckAvailability", row.gameType, row.version);
    EXPECT_EQ(scripts(), std::vector<std::string>{row.answer}) << row.gameType << row.version;
    EXPECT_TRUE(log.Contains(row.answer));  // logged whatever the debug flag
    EXPECT_FALSE(manager->GameFlow().IsBusy());
  }
}

// The recorded game yields a URL and an empty error, the unrecorded one an empty URL and an error.
// Both scripts have two arguments, so the page can tell the cases apart by which one is empty.
TEST_F(GamePackageFlowTest, ReturnPlayUrlGivesTheUrlOrTheError) {
  Install({MakeGame("ludo", 2.0f)});
  Request("ReturnPlayUrl", "ludo", 2.0);
  Request("ReturnPlayUrl", "carrom", 1.0);
  EXPECT_EQ(scripts(), (std::vector<std::string>{"_playUrl('" + PlayUrl("ludo", "2") + "','')",
                                                 "_playUrl('','Game is not Available?')"}));
}

TEST_F(GamePackageFlowTest, TheListIsReloadedOnEveryRequest) {
  // This first request finds an empty list. If the flow kept that result, the second request would
  // still answer 'true' after the list was written.
  Request("CheckAvailability", "ludo", 1.0);
  Install({MakeGame("ludo", 1.0f)});  // written behind the shell's back
  Request("CheckAvailability", "ludo", 1.0);
  EXPECT_EQ(scripts(),
            (std::vector<std::string>{"_downloadFlag('true','')",
                                      "_downloadFlag('false','" + PlayUrl("ludo", "1") + "')"}));
}

TEST_F(GamePackageFlowTest, AnInstalledGameIsCompletedAtOnceWithoutADownload) {
  Install({MakeGame("ludo", 2.5f)});
  // The route serves a valid archive, so a download started by mistake could succeed; the request
  // count is what shows that none was made.
  backend.Route("/ludo.zip", Reply().Body(GameArchive("x")));
  Request("DownloadGame", "ludo", 2.5, backend.Url("/ludo.zip"));
  EXPECT_EQ(scripts(),
            std::vector<std::string>{"_downloadCompleted('" + PlayUrl("ludo", "2.5") + "')"});
  EXPECT_EQ(backend.RequestCount(), 0u);
}

TEST_F(GamePackageFlowTest, ADownloadReportsItsStepsInstallsServesAndRecordsTheGame) {
  // 100 pieces of exactly one percent each, let out ten at a time: the next ten
  // only once the step the last ten end on was reported. However the reads
  // take the pieces, the last read of each ten ends on its step.
  const std::string archive = HundredthsArchive("ludo two");
  // The division leaves no remainder, so 100 pieces make up the whole body. An archive of 1200
  // bytes, for instance, would go out in pieces of 12.
  const size_t piece = archive.size() / 100;
  auto gate = std::make_shared<velmora::testing::PieceGate>();
  backend.Route("/ludo.zip", Reply().Body(archive).Gated(piece, gate));
  Request("DownloadGame", "ludo", 2.0, backend.Url("/ludo.zip"));
  EXPECT_TRUE(manager->GameFlow().IsBusy());
  // Requests while it runs get no answer at all.
  Request("CheckAvailability", "ludo", 2.0);
  Request("ReturnPlayUrl", "ludo", 2.0);
  // This one names another game with a working URL, yet it is neither answered nor queued: the
  // backend ends with one request and only ludo is recorded.
  Request("DownloadGame", "carrom", 1.0, backend.Url("/ludo.zip"));
  std::vector<std::string> expected;
  for (int step = 10; step <= 90; step += 10) {
    expected.push_back("_downloadProgress(" + std::to_string(step) + ")");
  }
  // The nine progress scripts fill indexes 0 to 8 and the completion takes index 9. The release
  // loop and the order check below both rely on this layout.
  expected.push_back("_downloadCompleted('" + PlayUrl("ludo", "2") + "')");
  size_t released = 0;
  // The predicate does the pumping as well as the waiting: every call may release more of the
  // body, and only the end of the request returns true.
  ASSERT_TRUE(RunFramesUntil(clock, [&] {
    // This test comes first so that a download which fails early ends the wait instead of leaving
    // it waiting for a step that will not come.
    if (!manager->GameFlow().IsBusy()) return true;
    const bool stepShown =
        released == 0 || std::find(scripts().begin(), scripts().end(),
                                   expected[released / 10 - 1]) != scripts().end();
    // With nothing released, the first ten pieces go at once. With 10 released, expected[0], the
    // script for 10, must have been seen before the next ten go. At 90 it is expected[8], the
    // script for 90. The bound of 100 stops further releases while the install finishes.
    if (released < 100 && stepShown) {
      gate->Release(10);
      released += 10;
    }
    return false;
  }));
  // Each step at most once, only the steps hit exactly, never 100.
  std::vector<std::string> progress;
  for (const auto& script : scripts()) {
    if (script.starts_with("_downloadProgress(")) progress.push_back(script);
  }
  // Each a step of its own, rising.
  size_t next = 0;
  // The index only moves forward through the expected scripts. A repeated, falling or unknown step
  // finds no match in what remains and runs to the end of the list.
  for (const auto& script : progress) {
    while (next < expected.size() && expected[next] != script) ++next;
    // The bound is size() - 1, which is 9, so a match must lie among the progress scripts and not
    // on the completion behind them.
    EXPECT_LT(next, expected.size() - 1) << script;
    ++next;
  }
  EXPECT_GE(progress.size(), 5u);
  EXPECT_EQ(scripts().back(), expected.back());
  EXPECT_EQ(std::count(scripts().begin(), scripts().end(), "_downloadProgress(100)"), 0);
  EXPECT_EQ(backend.RequestCount(), 1u);
  EXPECT_EQ(ReadFileText(data.Path() / "ludo" / "2" / "index.html"), "<title>ludo two</title>");
  EXPECT_EQ(ReadFileText(data.Path() / "build.zip"), archive);  // the shared archive file stays
  EXPECT_EQ(RecordedGames(), std::vector<std::string>{"ludo 2"});
  // The game manager's own list has to gain the game too, not just the stored record checked
  // above.
  EXPECT_EQ(gameManager->installedGames.size(), 1u);
  // The play URL is served by the local server.
  const auto served = velmora::net::BlockingHttp::Get(PlayUrl("ludo", "2"));
  EXPECT_EQ(served.status, 200);
  EXPECT_EQ(served.body, "<title>ludo two</title>");
}

TEST_F(GamePackageFlowTest, ProgressStepsAreReportedOnlyOnExactHitsAndEachOnce) {
  // The values cover the ways a step can be missed or repeated: 10 comes three times but counts
  // once, 17 and 61 lie between steps, and 0 is a multiple of ten that is still not reported.
  const std::vector<float> percentages = {0,  4,  10, 10, 10, 17, 20, 27, 34,
                                          40, 50, 60, 61, 70, 80, 90, 99};
  // The calls are made with no request running. Reporting does not depend on a download and does
  // not make the flow busy, as the last check confirms.
  for (float percent : percentages) manager->GameFlow().ReportProgress(percent);
  std::vector<std::string> expected;
  for (int step : {10, 20, 40, 50, 60, 70, 80, 90}) {
    expected.push_back("_downloadProgress(" + std::to_string(step) + ")");
  }
  EXPECT_EQ(scripts(), expected);  // no 30: the percentage jumped from 27 to 34
  // The final value was 99, so this holds the last step reported and not the last percentage seen.
  EXPECT_EQ(manager->GameFlow().LastReportedStep(), 90);
  EXPECT_FALSE(manager->GameFlow().IsBusy());
}

TEST_F(GamePackageFlowTest, LudoAndludoAreDifferentGames) {
  // Only the capitalised type is installed. If the lookup ignored case, the lower-case question
  // below would be answered 'false' with a play URL.
  backend.Route("/Ludo.zip", Reply().Body(GameArchive("big L")));
  Request("DownloadGame", "Ludo", 2.0, backend.Url("/Ludo.zip"));
  WaitForAnswer();
  page().ClearScripts();
  Request("CheckAvailability", "ludo", 2.0);
  Request("CheckAvailability", "Ludo", 2.0);
  EXPECT_EQ(scripts(),
            (std::vector<std::string>{"_downloadFlag('true','')",
                                      "_downloadFlag('false','" + PlayUrl("Ludo", "2") + "')"}));
}

// A newer version retires the older ones of the same game, folder and
// record; an older version or another game retires nothing.
TEST_F(GamePackageFlowTest, ANewerVersionRemovesTheOlderOnesFolderAndRecord) {
  // Each archive carries its version as its title, so the page text read back at the end shows
  // which archive a folder came from.
  for (const char* version : {"2.5", "2", "3"}) {
    backend.Route("/v" + std::string(version) + ".zip", Reply().Body(GameArchive(version)));
  }
  backend.Route("/carrom.zip", Reply().Body(GameArchive("carrom")));
  // The other game goes in first, at version 1, lower than every ludo version used here. Comparing
  // versions without comparing types would retire it.
  Request("DownloadGame", "carrom", 1.0, backend.Url("/carrom.zip"));
  WaitForAnswer();
  Request("DownloadGame", "ludo", 2.0, backend.Url("/v2.zip"));
  WaitForAnswer();
  Request("DownloadGame", "ludo", 2.5, backend.Url("/v2.5.zip"));
  WaitForAnswer();
  EXPECT_EQ(RecordedGames(), (std::vector<std::string>{"carrom 1", "ludo 2.5"}));
  EXPECT_FALSE(fs::exists(data.Path() / "ludo" / "2"));
  Request("DownloadGame", "ludo", 2.0, backend.Url("/v2.zip"));  // older: kept beside
  WaitForAnswer();
  // The older version is appended after 2.5, so the record follows the order of installation and
  // not the order of versions.
  EXPECT_EQ(RecordedGames(), (std::vector<std::string>{"carrom 1", "ludo 2.5", "ludo 2"}));
  Request("DownloadGame", "ludo", 3.0, backend.Url("/v3.zip"));
  WaitForAnswer();
  // Version 3 is newer than both 2.5 and 2, so one install has to retire two records and two
  // folders.
  EXPECT_EQ(RecordedGames(), (std::vector<std::string>{"carrom 1", "ludo 3"}));
  EXPECT_EQ(scripts().back(), "_downloadCompleted('" + PlayUrl("ludo", "3") + "')");
  EXPECT_FALSE(fs::exists(data.Path() / "ludo" / "2.5"));
  EXPECT_FALSE(fs::exists(data.Path() / "ludo" / "2"));
  EXPECT_EQ(ReadFileText(data.Path() / "ludo" / "3" / "index.html"), "<title>3</title>");
  EXPECT_EQ(ReadFileText(data.Path() / "carrom" / "1" / "index.html"), "<title>carrom</title>");
}

// The version whose page is shown stays until the page is elsewhere; its
// record goes at once.
TEST_F(GamePackageFlowTest, AnOlderVersionShownByThePageIsRemovedOnceThePageLeavesIt) {
  backend.Route("/v1.zip", Reply().Body(GameArchive("v1")));
  backend.Route("/v2.zip", Reply().Body(GameArchive("v2")));
  Request("DownloadGame", "ludo", 1.0, backend.Url("/v1.zip"));
  WaitForAnswer();
  const std::string dashboard = page().Url();
  // From here the page's address lies inside version 1's folder, which is what keeps that folder
  // on disk when version 2 arrives.
  page().StartLoad(PlayUrl("ludo", "1"));
  page().FinishLoad();
  Request("DownloadGame", "ludo", 2.0, backend.Url("/v2.zip"));
  WaitForAnswer();
  // Record and folder part ways here: version 1 is no longer listed, although its files must still
  // serve the page being shown.
  EXPECT_EQ(RecordedGames(), std::vector<std::string>{"ludo 2"});
  EXPECT_EQ(ReadFileText(data.Path() / "ludo" / "1" / "index.html"), "<title>v1</title>");
  // The added query makes the address differ as text while the page stays on the same version.
  // Comparing whole URLs would take this for leaving and delete the files being loaded.
  page().StartLoad(PlayUrl("ludo", "1") + "?again");  // a reload of the same version
  EXPECT_TRUE(fs::exists(data.Path() / "ludo" / "1" / "index.html"));
  page().StartLoad(dashboard);
  // No frame runs after the load starts, so the removal happens as part of the navigation itself.
  EXPECT_FALSE(fs::exists(data.Path() / "ludo" / "1"));
  EXPECT_EQ(ReadFileText(data.Path() / "ludo" / "2" / "index.html"), "<title>v2</title>");

  // Retired while shown, then installed again before the page leaves: it stays.
  backend.Route("/v3.zip", Reply().Body(GameArchive("v3")));
  page().StartLoad(PlayUrl("ludo", "2"));
  Request("DownloadGame", "ludo", 3.0, backend.Url("/v3.zip"));
  WaitForAnswer();
  // Version 2 is waiting for removal at this point. Installing it again must cancel that, or
  // leaving the page would delete the folder of a game that is recorded once more.
  Request("DownloadGame", "ludo", 2.0, backend.Url("/v2.zip"));
  WaitForAnswer();
  page().StartLoad(dashboard);
  EXPECT_EQ(RecordedGames(), (std::vector<std::string>{"ludo 3", "ludo 2"}));
  EXPECT_EQ(ReadFileText(data.Path() / "ludo" / "2" / "index.html"), "<title>v2</title>");
}

TEST_F(GamePackageFlowTest, AFailedDownloadIsReportedRecordsNothingAndTheNextRequestStartsAgain) {
  // The first response announces the full size but carries half the bytes, so the transfer breaks
  // off midway. The second is a complete response with an error status and a body that must not be
  // taken for an archive.
  const std::string archive = GameArchive("late");
  backend.Route("/short.zip",
                Reply().Body(archive.substr(0, archive.size() / 2)).Announce(archive.size()));
  backend.Route("/missing.zip", Reply().Status(404).Body("no"));
  Request("DownloadGame", "ludo", 1.0, backend.Url("/short.zip"));
  WaitForAnswer();
  ASSERT_FALSE(scripts().empty());
  EXPECT_TRUE(scripts().back().starts_with("_downloadError('")) << scripts().back();
  Request("DownloadGame", "ludo", 1.0, backend.Url("/missing.zip"));
  WaitForAnswer();
  EXPECT_TRUE(scripts().back().starts_with("_downloadError('")) << scripts().back();
  // Two requests prove that the first failure left the flow free: the second attempt reached the
  // backend and was not dropped as a request made while busy.
  EXPECT_EQ(backend.RequestCount(), 2u);
  EXPECT_TRUE(RecordedGames().empty());
  EXPECT_FALSE(fs::exists(data.Path() / "ludo" / "1"));
}

TEST_F(GamePackageFlowTest, ADownloadThatCannotStartIsAnsweredWithItsReason) {
  gameManager->isDebug = true;
  Request("DownloadGame", "ludo", 1.0, "not a url");
  // The failure is reported within the post, before any frame runs. The assertion stops the test
  // here if no script arrived, since the next line reads the first one.
  ASSERT_EQ(scripts().size(), 1u);
  EXPECT_TRUE(scripts()[0].starts_with("_downloadError('")) << scripts()[0];
  bool logged = false;
  for (const auto& line : log.Lines()) logged = logged || line.starts_with("Exception : ");
  EXPECT_TRUE(logged);
  EXPECT_FALSE(manager->GameFlow().IsBusy());
}

// --- the sound behaviour where the design's own steps go wrong ---

TEST_F(GamePackageFlowTest, UnsafeGameTypesAndUnreadablePayloadsAreRefusedWithAClearMessage) {
  // The archive behind the URL is valid, so a refusal below can only come from the request's own
  // fields.
  backend.Route("/g.zip", Reply().Body(GameArchive("g")));
  struct Row {
    std::string payload;
    std::string error;
  };
  const std::string url = backend.Url("/g.zip");
  // Some rows depend on exact values. The name with a zero byte is given its length of 3, or the
  // string would end at "a". The version "2.0" is refused for being a string, and 1e39 is a valid
  // JSON number beyond the float maximum of about 3.4e38.
  const std::vector<Row> rows = {
      {GameJson("", 1, url), GameRequest::kBadGameType},
      {GameJson(".", 1, url), GameRequest::kBadGameType},
      {GameJson("..", 1, url), GameRequest::kBadGameType},
      {GameJson("../../escape", 1, url), GameRequest::kBadGameType},
      {GameJson("a\\b", 1, url), GameRequest::kBadGameType},
      {GameJson(std::string("a\0b", 3), 1, url), GameRequest::kBadGameType},
      {GameJson("LOGGED_IN_DATA.json", 1, url), GameRequest::kShellName},
      {GameJson("build", 1, url), GameRequest::kShellName},
      {GameJson("browser-profile", 1, url), GameRequest::kShellName},
      {GameJson(".bundle-update", 1, url), GameRequest::kShellName},
      {R"({"gameType":"ludo","version":"2.0","zipUrl":")" + url + "\"}", GameRequest::kBadVersion},
      {R"({"gameType":"ludo","zipUrl":")" + url + "\"}", GameRequest::kBadVersion},
      {R"({"gameType":"ludo","version":1e39,"zipUrl":")" + url + "\"}", GameRequest::kBadVersion},
      {R"({"gameType":7,"version":1,"zipUrl":")" + url + "\"}", GameRequest::kBadGameType},
      {"{not json", GameRequest::kUnreadable},
      {GameJson(std::string(256, 'a'), 1, url), GameRequest::kLongGameType},
      // 86 characters of three bytes each: the limit counts bytes.
      {GameJson(
           [] {
             std::string name;
             // The character takes three bytes in UTF-8, so the name comes to 86 x 3 = 258 bytes,
             // longer than the 256 of the row before it.
             for (int i = 0; i < 86; ++i) name += "日";
             return name;
           }(),
           1, url),
       GameRequest::kLongGameType},
  };
  // All three requests check the payload alike and refuse with _downloadError, even the two whose
  // normal answers are _downloadFlag and _playUrl.
  for (const std::string type : {"CheckAvailability", "ReturnPlayUrl", "DownloadGame"}) {
    for (const auto& row : rows) {
      page().ClearScripts();
      Post(type, row.payload);
      EXPECT_EQ(scripts(),
                std::vector<std::string>{"_downloadError('" +
                                         text::JsStringLiteral::Escape(row.error) + "')"})
          << type << " " << row.payload;
      EXPECT_FALSE(manager->GameFlow().IsBusy());  // the next request is taken
    }
  }
  // A download wrongly started by one of the rows gets a few frames to show itself before the
  // backend's requests are counted.
  clock.RunFrames(5);
  EXPECT_EQ(backend.RequestCount(), 0u);
  EXPECT_TRUE(RecordedGames().empty());
  EXPECT_FALSE(fs::exists(data.Path().parent_path() / "escape"));
}

TEST_F(GamePackageFlowTest, AGameNamedAfterTheSessionFileLeavesTheSessionAlone) {
  backend.Route("/g.zip", Reply().Body(GameArchive("g")));
  const std::string session = R"({"userName":"asha"})";
  // The session is stored as a file directly in the data directory, the same place where a game's
  // folder of that name would go.
  storage::PreferenceStore::SetLoggedInData(session);
  Request("DownloadGame", "LOGGED_IN_DATA.json", 1.0, backend.Url("/g.zip"));
  EXPECT_EQ(scripts(), std::vector<std::string>{
                           "_downloadError('" +
                           text::JsStringLiteral::Escape(GameRequest::kShellName) + "')"});
  EXPECT_FALSE(manager->GameFlow().IsBusy());
  clock.RunFrames(5);
  EXPECT_EQ(backend.RequestCount(), 0u);
  EXPECT_TRUE(fs::is_regular_file(data.Path() / "LOGGED_IN_DATA.json"));
  // The content is read back as well, because a file that still exists could have been
  // overwritten.
  EXPECT_EQ(storage::PreferenceStore::GetLoggedInData(), session);
  EXPECT_TRUE(RecordedGames().empty());
}

TEST_F(GamePackageFlowTest, PlayUrlsAreEncodedAndServeTheGame) {
  struct Row {
    std::string gameType;
    std::string segment;
  };
  // "%2e%2e" is a literal name of six characters. Its percent signs must become %25, or decoding
  // the URL would turn the name into "..", the parent folder.
  const std::vector<Row> rows = {
      {"sp ace", "sp%20ace"}, {"%2e%2e", "%252e%252e"}, {"日本", "%E6%97%A5%E6%9C%AC"}};
  for (size_t i = 0; i < rows.size(); ++i) {
    const Row& row = rows[i];
    const std::string archive = "/g" + std::to_string(i) + ".zip";
    backend.Route(archive, Reply().Body(GameArchive(row.gameType)));
    Request("DownloadGame", row.gameType, 2.0, backend.Url(archive));
    WaitForAnswer();
    const std::string url = PlayUrl(row.segment, "2");
    EXPECT_EQ(scripts().back(), "_downloadCompleted('" + url + "')") << row.gameType;
    // Fetching the URL closes the circle: the server has to decode the segment exactly once to
    // reach the folder that the install created under the raw name.
    const auto served = velmora::net::BlockingHttp::Get(url);
    EXPECT_EQ(served.status, 200) << url;
    EXPECT_EQ(served.body, "<title>" + row.gameType + "</title>") << url;
  }
  page().ClearScripts();
  // The raw name is used for the lookup and the encoded one appears in the answer, so encoding
  // applies to the URL and not to the recorded type.
  Request("CheckAvailability", "sp ace", 2.0);
  EXPECT_EQ(scripts(),
            std::vector<std::string>{"_downloadFlag('false','" + PlayUrl("sp%20ace", "2") + "')"});
}

TEST_F(GamePackageFlowTest, QuotesInPlayUrlsAndErrorsCannotEndTheScriptLiteral) {
  Install({MakeGame("it's", 1.0f)});
  Request("CheckAvailability", "it's", 1.0);
  // The quote never reaches the literal: the URL carries it encoded.
  EXPECT_EQ(scripts().back(), "_downloadFlag('false','" + Origin() + "/it%27s/1/index.html')");
  // Error text is escaped instead of percent-encoded. The quote, the line break and the backslash
  // would each damage a single-quoted script literal, so each must arrive as a two-character
  // escape; the doubled backslashes in the expected value are C++'s own.
  manager->GameFlow().AnswerError("can't\nreach\\server");
  EXPECT_EQ(scripts().back(), "_downloadError('can\\'t\\nreach\\\\server')");
}

TEST_F(GamePackageFlowTest, AnArchiveThatFailsToUnpackIsRefusedAndNothingIsLeftHalfInstalled) {
  // The start page unpacks, then an entry that climbs out stops the walk.
  const std::string broken =
      Bytes(BuildZip({{"index.html", "<title>half</title>"}, {"../outside.txt", "x"}}));
  backend.Route("/broken.zip", Reply().Body(broken));
  Request("DownloadGame", "ludo", 1.0, backend.Url("/broken.zip"));
  WaitForAnswer();
  // The refusal must come from the unpacking step, although the start page had already been
  // extracted when the bad entry was met.
  EXPECT_EQ(scripts().back(), "_downloadError('" + GamePackageInstaller::kUnpackFailed + "')");
  EXPECT_TRUE(RecordedGames().empty());
  EXPECT_FALSE(fs::exists(data.Path() / "ludo" / "1"));
  // Neither a staging folder nor the game's folder the install created.
  EXPECT_FALSE(fs::exists(data.Path() / "ludo"));
}

TEST_F(GamePackageFlowTest, AnArchiveWithoutItsStartPageAtTheTopIsRefused) {
  // This archive is sound and unpacks, but its page lies one folder too deep for the play URL,
  // which ends in version/index.html. It therefore gets a different error from the file below,
  // which is no archive at all.
  backend.Route("/nested.zip",
                Reply().Body(Bytes(BuildZip({{"game/index.html", "<title>nested</title>"}}))));
  backend.Route("/notzip.zip", Reply().Body("this is not an archive"));
  Request("DownloadGame", "ludo", 1.0, backend.Url("/nested.zip"));
  WaitForAnswer();
  EXPECT_EQ(scripts().back(), "_downloadError('" + GamePackageInstaller::kNoStartPage + "')");
  Request("DownloadGame", "ludo", 1.0, backend.Url("/notzip.zip"));
  WaitForAnswer();
  EXPECT_EQ(scripts().back(), "_downloadError('" + GamePackageInstaller::kUnpackFailed + "')");
  EXPECT_TRUE(RecordedGames().empty());
  EXPECT_FALSE(fs::exists(data.Path() / "ludo" / "1"));
}

TEST_F(GamePackageFlowTest, AFolderLeftFromAnEarlierInstallIsReplacedWhole) {
  // The folder exists but no record names it, so the request is not answered as already installed
  // and the download goes ahead.
  fs::create_directories(data.Path() / "ludo" / "1");
  std::ofstream(data.Path() / "ludo" / "1" / "stale.js") << "old";
  backend.Route("/g.zip", Reply().Body(GameArchive("fresh")));
  Request("DownloadGame", "ludo", 1.0, backend.Url("/g.zip"));
  WaitForAnswer();
  EXPECT_EQ(scripts().back(), "_downloadCompleted('" + PlayUrl("ludo", "1") + "')");
  // Unpacking over the old folder would have kept this file, since the new archive has no entry of
  // that name to overwrite it.
  EXPECT_FALSE(fs::exists(data.Path() / "ludo" / "1" / "stale.js"));
  EXPECT_EQ(ReadFileText(data.Path() / "ludo" / "1" / "index.html"), "<title>fresh</title>");
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(data.Path() / "ludo")) {
    names.push_back(entry.path().filename().string());
  }
  // The version folder must be the only thing left beside the new install, with no staging or
  // set-aside copy next to it.
  EXPECT_EQ(names, std::vector<std::string>{"1"});
}

TEST_F(GamePackageFlowTest, EveryDownloadReportsItsStepsFromTheStart) {
  // The previous download ended after reporting 10; the next one must report its 10 too.
  manager->GameFlow().ReportProgress(10);
  page().ClearScripts();
  // The archive is held back, so the step given below is the download's only report
  // (pieces of a real body may arrive together and skip a step).
  backend.Route("/held.zip", Reply().Delay(5min));
  Request("DownloadGame", "carrom", 1.0, backend.Url("/held.zip"));
  // Waiting for the backend to see the request makes sure the new download has begun, and so has
  // reset the steps, before progress is reported.
  ASSERT_TRUE(RunFramesUntil(clock, [&] { return backend.RequestCount() == 1; }));
  // If the step from the previous download were still remembered, this 10 would count as a repeat
  // and no script would be sent.
  manager->GameFlow().ReportProgress(10);
  EXPECT_EQ(scripts(), std::vector<std::string>{"_downloadProgress(10)"});
}

// The play address follows everything it is made from, whatever was asked before it.
TEST_F(GamePackageFlowTest, PlayUrlFollowsTheServerTheTypeAndTheVersionsBits) {
  // The host and port are changed in place on the fixture's server, so the originals are kept to
  // be put back after the loop.
  const std::string host = server->Host;
  const int port = server->Port;
  struct Case {
    bool serverShown;
    const char* host;
    int portOffset;
    const char* gameType;
    float version;
    const char* expectedTail;  // after the origin
  };
  // Only the second row repeats the one before it; the others change at least one input, so a
  // stale URL would show. 0.0f and -0.0f compare equal but differ in their sign bit and print as
  // "0" and "-0", so comparing versions with == would return the wrong address.
  const Case cases[] = {
      {true, "127.0.0.1", 0, "ludo", 2.0f, "/ludo/2/index.html"},
      {true, "127.0.0.1", 0, "ludo", 2.0f, "/ludo/2/index.html"},
      {true, "127.0.0.1", 1, "ludo", 2.0f, "/ludo/2/index.html"},
      {true, "localhost", 1, "ludo", 2.0f, "/ludo/2/index.html"},
      {true, "127.0.0.1", 0, "Ludo", 2.0f, "/Ludo/2/index.html"},
      {true, "127.0.0.1", 0, "ludo", 0.0f, "/ludo/0/index.html"},
      {true, "127.0.0.1", 0, "ludo", -0.0f, "/ludo/-0/index.html"},
      {false, "127.0.0.1", 0, "ludo", -0.0f, "/ludo/-0/index.html"},
      {true, "127.0.0.1", 0, "ludo", -0.0f, "/ludo/-0/index.html"},
      {true, "127.0.0.1", 0, "a b", 1.5f, "/a%20b/1.5/index.html"},
  };
  server::SimpleHTTPServer* const shown = server::SimpleHTTPServer::Instance;
  for (const auto& c : cases) {
    server->Host = c.host;
    server->Port = port + c.portOffset;
    // Clearing the pointer only hides the server, which lives on and is restored from the saved
    // pointer. Without it the origin becomes the text "null".
    server::SimpleHTTPServer::Instance = c.serverShown ? shown : nullptr;
    const std::string origin =
        c.serverShown ? "http://" + std::string(c.host) + ":" + std::to_string(server->Port)
                      : "null";
    SCOPED_TRACE(origin + c.expectedTail);
    // Only the text is compared. Nothing is fetched, so it does not matter that no server listens
    // on the altered port.
    EXPECT_EQ(GamePackageFlow::PlayUrl(MakeGame(c.gameType, c.version)), origin + c.expectedTail);
  }
  // The instance pointer is static and outlives this test's loop, so it has to be restored along
  // with the host and port for whatever uses the server next.
  server::SimpleHTTPServer::Instance = shown;
  server->Host = host;
  server->Port = port;
  EXPECT_EQ(GamePackageFlow::PlayUrl(MakeGame("ludo", 2.0f)), PlayUrl("ludo", "2"));
}

}  // namespace
}  // namespace velmora::shell
