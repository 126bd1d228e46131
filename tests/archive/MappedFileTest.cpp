/*
 * Checks that a mapped file shows exactly the file's bytes, that failures arrive as
 * std::system_error with the path in the message, and that a move hands the mapping over. The
 * helper Write returns the path it wrote, so a test can create and map a file in one expression,
 * and Text copies the mapped bytes out for comparison.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <utility>

#include "archive/MappedFile.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using velmora::archive::MappedFile;
using velmora::testing::TempDir;

std::string Text(const MappedFile& file) {
  const auto bytes = file.Bytes();
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

fs::path Write(const fs::path& path, const std::string& content) {
  // The unnamed stream is destroyed at the end of this statement, so the content is flushed before
  // the caller maps the file.
  std::ofstream(path, std::ios::binary) << content;
  return path;
}

TEST(MappedFileTest, MapsTheWholeFileAndAnEmptyOneAsNoBytes) {
  TempDir dir;
  std::string content(300000, '\0');
  // The pattern repeats every 251 bytes, which divides no power-of-two page size, so a page shown
  // at the wrong offset would differ.
  for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7 % 251);
  EXPECT_EQ(Text(MappedFile(Write(dir.Path() / "a.bin", content))), content);

  // POSIX mmap refuses a length of zero, yet an empty file must construct without an exception.
  const MappedFile empty(Write(dir.Path() / "empty.bin", ""));
  EXPECT_TRUE(empty.Bytes().empty());
}

TEST(MappedFileTest, FailuresThrowASystemErrorNamingThePath) {
  TempDir dir;
  struct Case {
    fs::path path;
    std::errc code;
  };
  const Case cases[] = {{dir.Path() / "missing.zip", std::errc::no_such_file_or_directory},
                        {dir.Path(), std::errc::invalid_argument}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.string());
    try {
      MappedFile file(c.path);
      ADD_FAILURE() << "mapped";
    } catch (const std::system_error& error) {
      EXPECT_EQ(error.code(), std::make_error_code(c.code));
      EXPECT_NE(std::string(error.what()).find(c.path.string()), std::string::npos) << error.what();
    }
  }
}

TEST(MappedFileTest, MovingHandsTheMappingOverAndLeavesTheSourceEmpty) {
  TempDir dir;
  MappedFile first(Write(dir.Path() / "first", "first"));
  MappedFile second(Write(dir.Path() / "second", "second"));

  MappedFile moved(std::move(first));
  EXPECT_EQ(Text(moved), "first");
  EXPECT_TRUE(first.Bytes().empty());  // NOLINT(bugprone-use-after-move): the promise under test

  second = std::move(moved);  // the old mapping of `second` is released
  EXPECT_EQ(Text(second), "first");
  EXPECT_TRUE(moved.Bytes().empty());  // NOLINT(bugprone-use-after-move)

  // The mapping outlives the file's name.
  fs::remove(dir.Path() / "first");
  EXPECT_EQ(Text(second), "first");
}

}  // namespace
