/*
 * Logs through engine::Log while a ShellLogFile lives over a temporary data directory, then reads
 * the files back after its scope has closed. The scope matters: destroying the object puts the
 * earlier sink back, so text logged afterwards must be missing from the file. The second test
 * makes the file rotate and searches both generations for the session's secret values.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "desktop/ShellLogFile.h"
#include "engine/Log.h"
#include "storage/DataDirectoryLayout.h"
#include "support/FileText.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

namespace velmora::desktop {
namespace {

using velmora::testing::LogCapture;
using velmora::testing::ReadFileText;
using velmora::testing::TempDir;
namespace fs = std::filesystem;
using Layout = storage::DataDirectoryLayout;

TEST(ShellLogFileTest, TheLogGoesToAPrivateFileInTheDataDirectoryWhileItLives) {
  TempDir data;
  // Installed before the log file, so this is the sink that has to be back once the file is gone.
  LogCapture before;
  const fs::path path = ShellLogFile::PathIn(data.Path());
  EXPECT_EQ(path, data.Path() / "logs" / "shell.log");
  {
    ShellLogFile file(data.Path());
    engine::Log::Warning("kept for the user");
  }
  engine::Log::Info("after the run");
  const std::string text = ReadFileText(path);
  EXPECT_NE(text.find(" [warning] kept for the user\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("after the run"), std::string::npos);
  // The sink of before the run is back, and it saw nothing of the run.
  EXPECT_TRUE(before.Contains("after the run"));
  EXPECT_FALSE(before.Contains("kept for the user"));
  EXPECT_EQ(fs::status(data.Path() / Layout::kLogFolder).permissions() & fs::perms::all,
            fs::perms::owner_all);
  EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(engine::RotatingFileLogSink::PreviousOf(path).filename(), Layout::kPreviousLogFile);
}

TEST(ShellLogFileTest, NoSecretOfTheSessionReachesTheFileWhoeverLogsIt) {
  TempDir data;
  const std::string session =
      R"({"userName":"asha","secretKey":"sk-9","jwtAccessToken":"jw-9","authToken":{"accessToken":"tok-9"}})";
  {
    // A limit of 4096 bytes is small enough for the loop below to force a rotation.
    ShellLogFile file(data.Path(), 4096);
    // A page's console line, a page message's envelope and the bare session.
    engine::Log::Info("PAGESAW set authToken {\"accessToken\":\"tok-9\"} (http://x/i.html:3)");
    // dump() escapes the quotes of the nested session, so here the secrets sit behind backslashed
    // quotes, unlike in the bare line below.
    engine::Log::Info("Data:- " +
                      nlohmann::json{{"type", "UpdateObject"}, {"message", session}}.dump());
    engine::Log::Info(session);
    // Enough lines to rotate, so both files are looked at.
    for (int i = 0; i < 60; ++i) engine::Log::Info("line " + std::to_string(i) + " " + session);
  }
  const fs::path path = ShellLogFile::PathIn(data.Path());
  const fs::path previous = engine::RotatingFileLogSink::PreviousOf(path);
  ASSERT_TRUE(fs::exists(previous));
  for (const auto& file : {path, previous}) {
    const std::string text = ReadFileText(file);
    for (const char* secret : {"tok-9", "sk-9", "jw-9"}) {
      EXPECT_EQ(text.find(secret), std::string::npos) << secret << " in " << text;
    }
    // The user name is no secret and has to remain, which also shows that the file is not simply
    // empty.
    EXPECT_NE(text.find("asha"), std::string::npos);
    EXPECT_LE(fs::file_size(file), 4096u);
  }
}

}  // namespace
}  // namespace velmora::desktop
