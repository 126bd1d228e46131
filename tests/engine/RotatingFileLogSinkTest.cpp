/*
 * Tests a log sink that writes stamped lines to a file of limited size and keeps one previous file
 * beside it. Write makes a line printable, cuts it if it is too long, and moves the current file
 * to the ".1" name when the line would take it past the cap. The tests use a fresh temporary
 * directory and read the files back, either whole or through LinesOf, which removes the time stamp
 * so that lines can be compared. Sizes are worked out in bytes, so a change to the line format
 * changes the expected rotation points.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <regex>
#include <thread>

#include "engine/RotatingFileLogSink.h"
#include "support/FileText.h"
#include "support/TempDir.h"

namespace velmora::engine {
namespace {

using velmora::testing::ReadFileText;
using velmora::testing::TempDir;
namespace fs = std::filesystem;

// "2024-01-02T15:04:05Z " before each line's level: 21 bytes.
constexpr std::size_t kStampBytes = 21;

// Expects at least 21 bytes in each line: substr throws std::out_of_range on a shorter one, so a
// damaged line fails the test instead of passing unnoticed.
std::vector<std::string> LinesOf(const fs::path& path) {
  std::vector<std::string> lines;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) lines.push_back(line.substr(kStampBytes));
  return lines;
}

TEST(RotatingFileLogSinkTest, LinesAreStampedOwnerOnlyAndMadePrintable) {
  TempDir dir;
  const fs::path path = dir.Path() / "shell.log";
  {
    RotatingFileLogSink sink(path);
    // The line break and the escape byte must come out as the visible texts \n and \e, so one
    // entry stays one line and cannot send control codes to a terminal.
    sink.Write({LogLevel::Warning, "two\nlines\x1b[31m"});
    sink.Write({LogLevel::Info, "next"});
  }
  const std::string text = ReadFileText(path);
  EXPECT_TRUE(std::regex_match(
      text, std::regex("[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z \\[warning\\] "
                       "two\\\\nlines\\\\e\\[31m\\n"
                       "[0-9-]{10}T[0-9:]{8}Z \\[info\\] next\\n")))
      << text;
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST(RotatingFileLogSinkTest, AtTheCapTheFileMovesToDotOneAndTheOlderOneGoes) {
  TempDir dir;
  const fs::path path = dir.Path() / "shell.log";
  const fs::path previous = dir.Path() / "shell.log.1";
  EXPECT_EQ(RotatingFileLogSink::PreviousOf(path), previous);
  // Each line is 21 + 7 ("[info] ") + 3 + 1 = 32 bytes: three fit in 100.
  RotatingFileLogSink sink(path, 100);
  for (const char* text : {"l01", "l02", "l03"}) sink.Write({LogLevel::Info, text});
  EXPECT_EQ(fs::file_size(path), 96u);
  EXPECT_FALSE(fs::exists(previous));

  // A fourth line would make 96 + 32 = 128 bytes, so the full file is moved first and this line
  // starts a new one.
  sink.Write({LogLevel::Info, "l04"});
  EXPECT_EQ(LinesOf(previous),
            (std::vector<std::string>{"[info] l01", "[info] l02", "[info] l03"}));
  EXPECT_EQ(LinesOf(path), (std::vector<std::string>{"[info] l04"}));

  // The file holds 32 bytes after l04; l05 and l06 bring it to 96, and l07 causes the second move,
  // which replaces the previous file holding l01 to l03.
  for (const char* text : {"l05", "l06", "l07"}) sink.Write({LogLevel::Info, text});
  EXPECT_EQ(LinesOf(previous),
            (std::vector<std::string>{"[info] l04", "[info] l05", "[info] l06"}));
  EXPECT_EQ(LinesOf(path), (std::vector<std::string>{"[info] l07"}));
  EXPECT_LE(fs::file_size(path), 100u);
  EXPECT_LE(fs::file_size(previous), 100u);
}

TEST(RotatingFileLogSinkTest, AnOlderFileIsContinuedAndCountedAndALongLineIsCut) {
  TempDir dir;
  const fs::path path = dir.Path() / "shell.log";
  // Written without the sink and opened to other users, to show that both the size and the
  // permissions of an existing file are dealt with.
  std::ofstream(path) << std::string(90, 'x') << "\n";
  fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
  {
    RotatingFileLogSink sink(path, 100);
    // 91 bytes are there: the next line does not fit and starts a new file.
    sink.Write({LogLevel::Error, "e1"});
    EXPECT_EQ(ReadFileText(dir.Path() / "shell.log.1"), std::string(90, 'x') + "\n");
    EXPECT_EQ(LinesOf(path), (std::vector<std::string>{"[error] e1"}));
    // The file already holds the 32 bytes of e1, so this line goes to a new file and is cut to
    // fill it exactly: 21 + 7 + 71 + 1 = 100 bytes.
    sink.Write({LogLevel::Info, std::string(500, 'y')});
  }
  EXPECT_LE(fs::file_size(path), 100u);
  EXPECT_EQ(LinesOf(path).back(), "[info] " + std::string(100 - kStampBytes - 7 - 1, 'y'));
  // Made private even though it was not when it was found.
  EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
}

TEST(RotatingFileLogSinkThreadStressTest, LinesFromSeveralThreadsStayWholeAndNoneIsLost) {
  TempDir dir;
  const fs::path path = dir.Path() / "shell.log";
  constexpr int kThreads = 4;
  constexpr int kLines = 200;
  {
    // The cap of 1048576 bytes is far above what 800 lines of at most 46 bytes need, so no
    // rotation happens and all lines can be counted in one file.
    RotatingFileLogSink sink(path, 1 << 20);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&sink, t] {
        for (int i = 0; i < kLines; ++i) {
          sink.Write(
              {LogLevel::Info, "thread " + std::to_string(t) + " line " + std::to_string(i)});
        }
      });
    }
    for (auto& thread : threads) thread.join();
  }
  const auto lines = LinesOf(path);
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(kThreads * kLines));
  // A full match rejects lines in which the text of two threads has mixed; together with the count
  // of 800 it shows that writes are neither interleaved nor dropped.
  static const std::regex whole("\\[info\\] thread [0-9] line [0-9]+");
  for (const auto& line : lines) EXPECT_TRUE(std::regex_match(line, whole)) << line;
}

}  // namespace
}  // namespace velmora::engine
