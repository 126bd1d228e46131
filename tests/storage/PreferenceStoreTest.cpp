/*
 * Runs PreferenceStore's static calls against real files and compares what they return with what
 * is on disk. The calls take no directory: they use that of the current engine::Runtime, so one
 * must be alive around each call. The fixture provides a temporary directory with a runtime on it,
 * while the later tests build their own to nest runtimes or to give a missing or unset directory.
 * Tests either write through the store and read the raw file, or plant a raw file and read through
 * the store. Since the games list is kept in memory between reads, several tests change its file
 * behind the store's back.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "engine/Runtime.h"
#include "storage/AtomicFile.h"
#include "storage/FileStamp.h"
#include "storage/PreferenceStore.h"
#include "support/FileText.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

namespace velmora::storage {
namespace {

using velmora::testing::ReadFileText;

namespace fs = std::filesystem;

// Rewrites the file in place, going round the store, so the store can learn of it only from the
// file itself.
void Put(const fs::path& path, const std::string& content) {
  std::ofstream(path, std::ios::binary) << content;
}

// Sets just these three fields; the others keep the defaults of backend::Game.
backend::Game MakeGame(std::string type, float version, std::string url) {
  backend::Game game;
  game.gameType = std::move(type);
  game.version = version;
  game.zipUrl = std::move(url);
  return game;
}

class PreferenceStoreTest : public ::testing::Test {
 protected:
  fs::path File(const char* name) const { return dir_.Path() / name; }
  // Directory iteration also lists names that begin with a dot, so a temporary file left by a
  // write would show up here.
  std::set<std::string> Names() const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_.Path()))
      names.insert(entry.path().filename());
    return names;
  }

  // Declared before the runtime, which is built from its path; members are destroyed in reverse,
  // so the runtime ends while the directory still exists.
  velmora::testing::TempDir dir_;
  velmora::engine::Runtime runtime_{dir_.Path()};
};

TEST_F(PreferenceStoreTest, NothingStoredGivesTheMissingFileValues) {
  EXPECT_EQ(PreferenceStore::GetLoggedInData(), "");
  EXPECT_EQ(PreferenceStore::GetHtmlVersion(), "0.0");
  EXPECT_TRUE(PreferenceStore::GetGames().empty());
  // Neither the reads nor removing what is not there create anything.
  PreferenceStore::RemoveLoggedInData();
  PreferenceStore::RemoveHtmlVersion();
  PreferenceStore::RemoveGames();
  EXPECT_TRUE(Names().empty());
  EXPECT_EQ(PreferenceStore::GetLoggedInData(), "");
}

TEST_F(PreferenceStoreTest, HtmlVersionIsStoredAsItsCharactersOnly) {
  PreferenceStore::SetHtmlVersion("1.5");
  EXPECT_EQ(ReadFileText(File("HTML_VERSION.json")), "1.5");
  // Three bytes leave no room for quotes or a final line break.
  EXPECT_EQ(fs::file_size(File("HTML_VERSION.json")), 3u);
  EXPECT_EQ(PreferenceStore::GetHtmlVersion(), "1.5");
  // Whatever the file holds comes back; the caller judges it.
  PreferenceStore::SetHtmlVersion("1.10");
  // Kept as text, not as a number: a round trip through a float would turn "1.10" into "1.1".
  EXPECT_EQ(PreferenceStore::GetHtmlVersion(), "1.10");
  Put(File("HTML_VERSION.json"), "garbage\n");
  EXPECT_EQ(PreferenceStore::GetHtmlVersion(), "garbage\n");
  PreferenceStore::RemoveHtmlVersion();
  EXPECT_FALSE(fs::exists(File("HTML_VERSION.json")));
  EXPECT_EQ(PreferenceStore::GetHtmlVersion(), "0.0");
}

TEST_F(PreferenceStoreTest, SessionIsReturnedByteForByte) {
  // Undeclared members, non-ASCII, odd spacing and a final line break the
  // page may have sent: none of it is re-serialised or trimmed.
  const std::string posted =
      "{ \"playerId\":\"p-1\", \"gender\":\"F\", \"unknown\":{\"x\":[1,2]},\n"
      "  \"userName\":\"Zo\xC3\xAB \xF0\x9F\x8E\xB2\", \"authToken\":{\"accessToken\":\"t\"} }\n";
  PreferenceStore::SetLoggedInData(posted);
  EXPECT_EQ(ReadFileText(File("LOGGED_IN_DATA.json")), posted);
  EXPECT_EQ(PreferenceStore::GetLoggedInData(), posted);

  // A text that is not a session at all is stored as it came too.
  PreferenceStore::SetLoggedInData("not json");
  EXPECT_EQ(PreferenceStore::GetLoggedInData(), "not json");

  PreferenceStore::RemoveLoggedInData();
  EXPECT_FALSE(fs::exists(File("LOGGED_IN_DATA.json")));
  EXPECT_EQ(PreferenceStore::GetLoggedInData(), "");
}

TEST_F(PreferenceStoreTest, SessionFileIsOwnerOnly) {
  // The file is there beforehand with a wider mode, so the test shows that a write sets the mode
  // itself and does not take over the old one.
  Put(File("LOGGED_IN_DATA.json"), "{}");
  fs::permissions(File("LOGGED_IN_DATA.json"), fs::perms(0644));
  PreferenceStore::SetLoggedInData(R"({"secretKey":"s"})");
  struct stat info {};
  ASSERT_EQ(::stat(File("LOGGED_IN_DATA.json").c_str(), &info), 0);
  // The mask drops the file type bits and keeps the permissions together with the set-id and
  // sticky bits.
  EXPECT_EQ(info.st_mode & 07777, 0600u);
}

TEST_F(PreferenceStoreTest, EmptyGamesListIsWrittenCompact) {
  PreferenceStore::SetGames({});
  EXPECT_EQ(ReadFileText(File("GameAndVersion.json")), R"({"gameList":[]})");
  EXPECT_TRUE(PreferenceStore::GetGames().empty());
}

TEST_F(PreferenceStoreTest, GamesAreWrittenInListOrderAndReadBack) {
  // The two types differ only in case and must stay two entries. 1.1f is not exactly 1.1, and
  // widened to double it would print as 1.10000002384..., so the text expected below also pins
  // that versions are written in short float form.
  const std::vector<backend::Game> games = {MakeGame("ludo", 1.5f, "http://h/l.zip"),
                                            MakeGame("Ludo", 1.1f, "http://h/L.zip")};
  PreferenceStore::SetGames(games);
  EXPECT_EQ(ReadFileText(File("GameAndVersion.json")),
            R"({"gameList":[{"gameType":"ludo","version":1.5,"zipUrl":"http://h/l.zip"},)"
            R"({"gameType":"Ludo","version":1.1,"zipUrl":"http://h/L.zip"}]})");
  const std::vector<backend::Game> back = PreferenceStore::GetGames();
  ASSERT_EQ(back.size(), 2u);
  for (size_t i = 0; i < back.size(); ++i) {
    EXPECT_TRUE(back[i].SamePackage(games[i]));
    // Compared separately because SamePackage does not look at the URL: a later test gets true
    // from it for games whose URLs differ.
    EXPECT_EQ(back[i].zipUrl, games[i].zipUrl);
  }
}

// The list is kept in memory, but a file changed on disk is read again.
TEST_F(PreferenceStoreTest, EveryReadSeesTheFileAsItIsOnDisk) {
  // Saving through the store first gives it a list it could wrongly answer with after the file is
  // rewritten.
  PreferenceStore::SetGames({MakeGame("ludo", 1.0f, "u")});
  Put(File("GameAndVersion.json"), R"({"gameList":[{"gameType":"carrom","version":2}]})");
  const std::vector<backend::Game> games = PreferenceStore::GetGames();
  ASSERT_EQ(games.size(), 1u);
  EXPECT_EQ(games[0].gameType, "carrom");
  EXPECT_EQ(games[0].version, 2.0f);
  PreferenceStore::RemoveGames();
  EXPECT_TRUE(PreferenceStore::GetGames().empty());
}

// Each way the file can change under the kept list, one after another on the
// same file: each is seen at the next read, however soon it comes.
TEST_F(PreferenceStoreTest, AKeptGamesListGivesWayToEveryChangeOfItsFile) {
  const fs::path file = File("GameAndVersion.json");
  const std::string carrom = R"({"gameList":[{"gameType":"carrom","version":2}]})";
  const std::string chess = R"({"gameList":[{"gameType":"chessx","version":2}]})";
  // "carrom" and "chessx" both have six letters, so one text can replace the other without
  // changing the file's size. The assertion keeps the same-length step honest if either text is
  // edited.
  ASSERT_EQ(carrom.size(), chess.size());
  struct Step {
    const char* what;
    std::function<void()> change;
    std::vector<std::string> types;  // what GetGames gives after it
  };
  // The order matters: each step starts from the file and the kept list that the step before it
  // left, so a stale answer shows as the previous step's types.
  const std::vector<Step> steps = {
      {"written by the store",
       [] { PreferenceStore::SetGames({MakeGame("ludo", 1.0f, "u")}); },
       {"ludo"}},
      {"rewritten in place", [&] { Put(file, carrom); }, {"carrom"}},
      {"rewritten in place, same length", [&] { Put(file, chess); }, {"chessx"}},
      {"replaced by another file", [&] { AtomicFile::Write(file, carrom); }, {"carrom"}},
      {"removed by someone else", [&] { fs::remove(file); }, {}},
      {"made again", [&] { Put(file, chess); }, {"chessx"}},
      {"removed by the store", [] { PreferenceStore::RemoveGames(); }, {}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.change();
    // The first read must notice the change; the second finds the file untouched and must give the
    // same list again.
    for (int read = 0; read < 2; ++read) {
      std::vector<std::string> types;
      for (const backend::Game& game : PreferenceStore::GetGames()) types.push_back(game.gameType);
      EXPECT_EQ(types, step.types);
    }
  }
}

TEST_F(PreferenceStoreTest, AKeptBadGamesFileIsNotReadOrWarnedAboutAgain) {
  const fs::path file = File("GameAndVersion.json");
  Put(file, "not json");
  // Until the file system's clock has moved past the write, a later rewrite
  // could keep the same stamp, so the store would read the file each time.
  while (FileStamp::Of(file).IsRecent()) std::this_thread::yield();
  // Capturing starts after the wait, and the count runs on to the end of the test: one line after
  // the first two reads, two after the rewrite.
  velmora::testing::LogCapture log;
  EXPECT_TRUE(PreferenceStore::GetGames().empty());
  EXPECT_TRUE(PreferenceStore::GetGames().empty());
  // The second read is answered from memory although the result is an empty list, so a failed
  // parse is kept just like a good one.
  EXPECT_EQ(log.Lines().size(), 1u);
  Put(file, "not Json");  // the same length, a later tick
  EXPECT_TRUE(PreferenceStore::GetGames().empty());
  EXPECT_EQ(log.Lines().size(), 2u);
}

TEST_F(PreferenceStoreTest, EmptyGamesFileIsAnEmptyListWithoutWarning) {
  velmora::testing::LogCapture log;
  // Zero bytes are not valid JSON either, yet they count as nothing stored, unlike the contents in
  // the next test.
  Put(File("GameAndVersion.json"), "");
  EXPECT_TRUE(PreferenceStore::GetGames().empty());
  EXPECT_TRUE(log.Lines().empty());
}

TEST_F(PreferenceStoreTest, UnreadableGamesFileIsAnEmptyListWithAWarning) {
  // From text that is no JSON, through an entry cut off midway, to valid JSON of the wrong shape:
  // no object at the top, a gameList that is no array, and an entry whose version is a string.
  for (const char* content :
       {"not json", R"({"gameList":[{"gameType":"lu)", "null", "[]", R"({"gameList":{}})",
        R"({"gameList":[{"gameType":"ludo","version":"1.5"}]})"}) {
    SCOPED_TRACE(content);
    // A new capture for each content, so that the single warning expected below belongs to this
    // one.
    velmora::testing::LogCapture log;
    Put(File("GameAndVersion.json"), content);
    EXPECT_TRUE(PreferenceStore::GetGames().empty());
    const auto entries = log.Sink().Entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].level, velmora::engine::LogLevel::Warning);
    EXPECT_NE(entries[0].text.find("GameAndVersion.json"), std::string::npos);
    // The file is left for whoever looks into it; the next install replaces it.
    EXPECT_EQ(ReadFileText(File("GameAndVersion.json")), content);
  }
}

TEST_F(PreferenceStoreTest, ABadGamesEntryIsSkippedWithAWarningAndTheOthersAreRead) {
  velmora::testing::LogCapture log;
  // Positions 0 and 5 are good. The four between them fail in different ways: a type that is a
  // number, an entry that is no object, a version of 1e39, above the largest float of about
  // 3.4e38, and a version given as a string.
  Put(File("GameAndVersion.json"),
      R"({"gameList":[{"gameType":"ludo","version":1.5,"zipUrl":"http://h/l.zip"},)"
      R"({"gameType":5,"version":1.0},7,{"gameType":"big","version":1e39},)"
      R"({"gameType":"carrom","version":"2"},)"
      R"({"gameType":"chess","version":2,"zipUrl":"http://h/c.zip"}]})");
  const auto games = PreferenceStore::GetGames();
  ASSERT_EQ(games.size(), 2u);
  EXPECT_TRUE(games[0].SamePackage(MakeGame("ludo", 1.5f, "")));
  EXPECT_EQ(games[0].zipUrl, "http://h/l.zip");
  EXPECT_TRUE(games[1].SamePackage(MakeGame("chess", 2.0f, "")));

  const auto entries = log.Sink().Entries();
  ASSERT_EQ(entries.size(), 4u);
  // Warnings come in list order and name the zero-based position in the file. The bad entries sit
  // at 1 to 4, so warning 0 must name gameList[1] and warning 3 gameList[4].
  for (size_t i = 0; i < entries.size(); ++i) {
    EXPECT_EQ(entries[i].level, velmora::engine::LogLevel::Warning);
    EXPECT_NE(entries[i].text.find("gameList[" + std::to_string(i + 1) + "]"), std::string::npos)
        << entries[i].text;
  }
  // Saving what was read keeps both games.
  PreferenceStore::SetGames(games);
  // The save rewrites the file from the two games read, so the skipped entries are gone from disk
  // afterwards.
  EXPECT_EQ(PreferenceStore::GetGames().size(), 2u);
}

// Each second write is shorter than the first, so leftover bytes would show: "2" laid over "10.25"
// without truncation would read "20.25".
TEST_F(PreferenceStoreTest, WritesReplaceWholeFilesAndLeaveNothingElse) {
  PreferenceStore::SetLoggedInData(std::string(5000, 's'));
  PreferenceStore::SetLoggedInData("{}");
  PreferenceStore::SetHtmlVersion("10.25");
  PreferenceStore::SetHtmlVersion("2");
  PreferenceStore::SetGames({MakeGame("a", 1, "x"), MakeGame("b", 2, "y")});
  PreferenceStore::SetGames({});
  EXPECT_EQ(ReadFileText(File("LOGGED_IN_DATA.json")), "{}");
  EXPECT_EQ(ReadFileText(File("HTML_VERSION.json")), "2");
  EXPECT_EQ(ReadFileText(File("GameAndVersion.json")), R"({"gameList":[]})");
  EXPECT_EQ(Names(), (std::set<std::string>{"GameAndVersion.json", "HTML_VERSION.json",
                                            "LOGGED_IN_DATA.json"}));
}

TEST(PreferenceStoreRuntimeTest, FilesLiveInTheCurrentRuntimesDataDirectory) {
  velmora::testing::TempDir first;
  velmora::testing::TempDir second;
  velmora::engine::Runtime outer(first.Path());
  PreferenceStore::SetHtmlVersion("1.0");
  {
    velmora::engine::Runtime inner(second.Path());
    // The inner runtime is now the current one, and its empty directory must answer, not the "1.0"
    // saved under the outer one.
    EXPECT_EQ(PreferenceStore::GetHtmlVersion(), "0.0");
    PreferenceStore::SetHtmlVersion("2.0");
  }
  EXPECT_EQ(ReadFileText(first.Path() / "HTML_VERSION.json"), "1.0");
  EXPECT_EQ(ReadFileText(second.Path() / "HTML_VERSION.json"), "2.0");
}

TEST(PreferenceStoreRuntimeTest, EachDataDirectoryHasItsOwnGamesList) {
  velmora::testing::TempDir first;
  velmora::testing::TempDir second;
  velmora::engine::Runtime outer(first.Path());
  PreferenceStore::SetGames({MakeGame("ludo", 1.0f, "u")});
  {
    velmora::engine::Runtime inner(second.Path());
    EXPECT_TRUE(PreferenceStore::GetGames().empty());
    PreferenceStore::SetGames({MakeGame("carrom", 2.0f, "u"), MakeGame("chess", 1.0f, "u")});
    EXPECT_EQ(PreferenceStore::GetGames().size(), 2u);
  }
  // With the inner runtime gone, the outer one is current again. The two games last kept for the
  // other directory must not be returned for this one.
  const auto games = PreferenceStore::GetGames();
  ASSERT_EQ(games.size(), 1u);
  EXPECT_EQ(games[0].gameType, "ludo");
}

TEST(PreferenceStoreRuntimeTest, WriteFailuresGoToTheCaller) {
  velmora::testing::TempDir dir;
  // Never created. The runtime accepts such a path, and the failure appears only when something is
  // written.
  const fs::path missing = dir.Path() / "gone";
  velmora::engine::Runtime runtime(missing);
  EXPECT_THROW(PreferenceStore::SetLoggedInData("{}"), fs::filesystem_error);
  EXPECT_THROW(PreferenceStore::SetGames({}), fs::filesystem_error);
  EXPECT_THROW(PreferenceStore::SetHtmlVersion("1.5"), fs::filesystem_error);
  // A failed write does not create the folder on the way.
  EXPECT_FALSE(fs::exists(missing));
  // Reads of a folder that is not there are reads of missing files.
  EXPECT_EQ(PreferenceStore::GetLoggedInData(), "");
  EXPECT_TRUE(PreferenceStore::GetGames().empty());
}

TEST(PreferenceStoreRuntimeTest, FirstUseRemovesWritesACrashLeftUnfinished) {
  velmora::testing::TempDir dir;
  const std::string orphans[] = {".LOGGED_IN_DATA.json.tmp-00aa11bb22cc",
                                 ".GameAndVersion.json.tmp-0123456789ab",
                                 ".HTML_VERSION.json.tmp-abcdefabcdef"};
  // Planted before the runtime exists, as if an earlier process had died in the middle of its
  // writes.
  for (const auto& name : orphans) Put(dir.Path() / name, R"({"secretKey":"s3cr3t"})");
  // Has the same ending as the GameAndVersion orphan, so only the name before ".tmp-" can tell the
  // store to leave it alone.
  Put(dir.Path() / ".bundle.zip.tmp-0123456789ab", "not the store's");

  velmora::engine::Runtime runtime(dir.Path());
  // Set up before the first store call, because that call does the cleaning and logs it.
  velmora::testing::LogCapture log;
  // Any first call cleans, a read as well as a write.
  EXPECT_EQ(PreferenceStore::GetHtmlVersion(), "0.0");
  for (const auto& name : orphans) EXPECT_FALSE(fs::exists(dir.Path() / name)) << name;
  EXPECT_TRUE(fs::exists(dir.Path() / ".bundle.zip.tmp-0123456789ab"));
  EXPECT_EQ(log.Lines().size(), 3u);  // one line per target, never the content
  for (const auto& line : log.Lines()) EXPECT_EQ(line.find("s3cr3t"), std::string::npos);
}

// A runtime without a directory makes even reads throw, whereas a directory that is set but
// missing reads as if nothing were stored.
TEST(PreferenceStoreRuntimeTest, UnsetDataDirectoryIsRefused) {
  velmora::engine::Runtime runtime;
  EXPECT_THROW(PreferenceStore::SetLoggedInData("{}"), std::logic_error);
  EXPECT_THROW(PreferenceStore::GetGames(), std::logic_error);
}

}  // namespace
}  // namespace velmora::storage
