/*
 * Feeds raw header lines to ResumeHeaders and checks what it retains for resuming a download: the
 * validator and the content range. Both tests are tables of cases, and both also check that a new
 * status line discards what an earlier response supplied.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "net/ResumeHeaders.h"

namespace velmora::net {
namespace {

TEST(ResumeHeadersTest, TheValidatorIsTheStrongETagElseLastModified) {
  struct Case {
    const char* name;
    std::vector<std::string> lines;
    std::string validator;
  };
  // Header names match in any case and order: the second row reads the date first, then a
  // lowercase etag, and still yields "v2" with its quotes. In the last row the 200 status line
  // clears the redirect's "old".
  const Case cases[] = {
      {"strong etag", {"HTTP/1.1 200 OK\r\n", "ETag: \"v1\"\r\n"}, "\"v1\""},
      {"etag wins over a date",
       {"Last-Modified: Wed, 01 Jan 2025 00:00:00 GMT\r\n", "etag: \"v2\"\r\n"},
       "\"v2\""},
      {"weak etag gives way to the date",
       {"ETag: W/\"v3\"\r\n", "Last-Modified: Wed, 01 Jan 2025 00:00:00 GMT\r\n"},
       "Wed, 01 Jan 2025 00:00:00 GMT"},
      {"weak etag alone names nothing", {"ETag: W/\"v4\"\r\n"}, ""},
      {"no validator", {"Content-Length: 5\r\n"}, ""},
      {"a redirect's validator is forgotten",
       {"HTTP/1.1 302 Found\r\n", "ETag: \"old\"\r\n", "HTTP/1.1 200 OK\r\n"},
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Lines accumulate in the object, so each case needs a fresh one.
    ResumeHeaders headers;
    for (const std::string& line : c.lines) headers.Read(line);
    EXPECT_EQ(headers.Validator(), c.validator);
  }
}

TEST(ResumeHeadersTest, ContentRangeIsReadOnlyInItsWholeForm) {
  struct Case {
    const char* value;
    // Rows with valid false leave the numbers at their defaults, which are never compared.
    bool valid;
    std::uint64_t first = 0, last = 0;
    std::optional<std::uint64_t> total = std::nullopt;
  };
  // Both ends are inclusive, so 5-9/10 reaches the last byte of ten. A total of * is valid and
  // gives no total.
  const Case cases[] = {
      {"bytes 5-9/10", true, 5, 9, 10},
      {"BYTES 0-0/1", true, 0, 0, 1},
      {"bytes 5-9/*", true, 5, 9, std::nullopt},
      {"bytes 9-5/10", false},
      {"bytes 5-10/10", false},  // past the end
      {"bytes */10", false},
      {"bytes 5-/10", false},
      {"bytes -5-9/10", false},
      {"items 5-9/10", false},
      {"bytes 5-9", false},
      {"bytes 5-9/1x", false},
      {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    const auto range = ResumeHeaders::ParseContentRange(c.value);
    // Must stop on a mismatch, since the skip below would otherwise hide a valid row that failed
    // to parse.
    ASSERT_EQ(range.has_value(), c.valid);
    if (!range) continue;
    EXPECT_EQ(range->first, c.first);
    EXPECT_EQ(range->last, c.last);
    EXPECT_EQ(range->total, c.total);
  }
  ResumeHeaders headers;
  headers.Read("Content-Range: bytes 3-4/5\r\n");
  ASSERT_TRUE(headers.ContentRange());
  EXPECT_EQ(headers.ContentRange()->first, 3u);
  headers.Read("HTTP/1.1 200 OK\r\n");
  EXPECT_FALSE(headers.ContentRange());
}

}  // namespace
}  // namespace velmora::net
