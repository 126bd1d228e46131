/*
 * Checks how a Range header is read against a file size, from one table of headers and expected
 * results. Each row is parsed once and its kind compared, and for a partial result its offset and
 * length as well.
 */
#include <gtest/gtest.h>

#include <string_view>

#include "server/ByteRange.h"

namespace velmora::server {
namespace {

using Kind = ByteRange::Kind;

TEST(ByteRangeTest, OneRangeIsAPartAndAnythingElseTheWholeFile) {
  struct Case {
    std::string_view header;
    std::uint64_t size;
    Kind kind;
    std::uint64_t first;
    std::uint64_t length;
  };
  // The last two columns are an offset and a length, not first and last byte: "bytes=-200" of 1000
  // bytes starts at 800 and has 200. An end past the file is cut to it, so "bytes=900-5000" covers
  // 900 to 999, which is 100 bytes. A number too large for 64 bits counts as past the end too:
  // harmless as the last position, unsatisfiable as the first.
  const Case kCases[] = {
      {"bytes=0-0", 1000, Kind::Part, 0, 1},
      {"bytes=0-499", 1000, Kind::Part, 0, 500},
      {"bytes=500-999", 1000, Kind::Part, 500, 500},
      {"bytes=500-", 1000, Kind::Part, 500, 500},
      {"bytes=999-", 1000, Kind::Part, 999, 1},
      {"bytes=-1", 1000, Kind::Part, 999, 1},
      {"bytes=-200", 1000, Kind::Part, 800, 200},
      // Past the end: up to the end; a suffix longer than the file is all of it.
      {"bytes=900-5000", 1000, Kind::Part, 900, 100},
      {"bytes=0-99999999999999999999999", 1000, Kind::Part, 0, 1000},
      {"bytes=-5000", 1000, Kind::Part, 0, 1000},
      {" Bytes=10-19 ", 1000, Kind::Part, 10, 10},
      {"bytes = 10-19", 1000, Kind::Whole, 0, 0},
      // Nothing of the file.
      {"bytes=1000-", 1000, Kind::Unsatisfiable, 0, 0},
      {"bytes=1000-1000", 1000, Kind::Unsatisfiable, 0, 0},
      {"bytes=99999999999999999999999-", 1000, Kind::Unsatisfiable, 0, 0},
      {"bytes=-0", 1000, Kind::Unsatisfiable, 0, 0},
      {"bytes=0-", 0, Kind::Unsatisfiable, 0, 0},
      {"bytes=-10", 0, Kind::Unsatisfiable, 0, 0},
      // Several ranges, another unit, or text that does not parse: the whole file.
      {"bytes=0-9,20-29", 1000, Kind::Whole, 0, 0},
      {"bytes=0-9, 2000-2009", 1000, Kind::Whole, 0, 0},
      {"items=0-9", 1000, Kind::Whole, 0, 0},
      {"bytes=9-0", 1000, Kind::Whole, 0, 0},
      {"bytes=a-b", 1000, Kind::Whole, 0, 0},
      {"bytes=-", 1000, Kind::Whole, 0, 0},
      {"bytes=5", 1000, Kind::Whole, 0, 0},
      {"bytes=+5-6", 1000, Kind::Whole, 0, 0},
      {"bytes=1-2-3", 1000, Kind::Whole, 0, 0},
      {"", 1000, Kind::Whole, 0, 0},
  };
  for (const Case& c : kCases) {
    const ByteRange range = ByteRange::Parse(c.header, c.size);
    EXPECT_EQ(range.kind, c.kind) << c.header;
    // In rows of the other kinds the two zeros are fillers and are not compared.
    if (c.kind == Kind::Part) {
      EXPECT_EQ(range.first, c.first) << c.header;
      EXPECT_EQ(range.length, c.length) << c.header;
    }
  }
}

}  // namespace
}  // namespace velmora::server
