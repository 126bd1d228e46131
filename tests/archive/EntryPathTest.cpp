/*
 * One table drives the check of how an entry's name becomes a path relative to the target folder,
 * or is refused with a reason. Each row goes through EntryPath::Resolve once, and both the
 * returned optional and the problem text are compared, so a row states the whole outcome.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "archive/EntryPath.h"

namespace velmora::archive {
namespace {

TEST(EntryPathTest, ANameResolvesInsideTheTargetOrIsRefusedWithTheReason) {
  struct Case {
    std::string name;
    std::optional<std::string> relative;
    std::string problem;  // when refused
  };
  const Case kCases[] = {
      {"index.html", "index.html", ""},
      {"build/js/app.js", "build/js/app.js", ""},
      {"a\\b\\c.txt", "a/b/c.txt", ""},
      {"a//b/./c", "a/b/c", ""},
      {"a/../b/c.txt", "b/c.txt", ""},
      {"a/b/..", "a", ""},
      {"..a/b..", "..a/b..", ""},
      {"1:x", "1:x", ""},  // no drive: the letter must be one
      {"/abs.txt", std::nullopt, "is an absolute path"},
      {"\\abs.txt", std::nullopt, "is an absolute path"},
      {"C:\\abs.txt", std::nullopt, "is an absolute path"},
      {"z:rel", std::nullopt, "is an absolute path"},
      {"../up.txt", std::nullopt, "climbs out of the target folder"},
      {"a/../../up.txt", std::nullopt, "climbs out of the target folder"},
      {"..", std::nullopt, "climbs out of the target folder"},
      {"", std::nullopt, "names no file inside the target folder"},
      {".", std::nullopt, "names no file inside the target folder"},
      {"a/..", std::nullopt, "names no file inside the target folder"},
  };
  for (const Case& c : kCases) {
    // Fresh for each row: an accepted name must leave it empty, and no reason from an earlier row
    // can satisfy the check.
    std::string problem;
    EXPECT_EQ(EntryPath::Resolve(c.name, problem), c.relative) << c.name;
    EXPECT_EQ(problem, c.problem) << c.name;
  }
}

}  // namespace
}  // namespace velmora::archive
