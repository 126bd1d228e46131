/*
 * Checks that a time is written as an HTTP date in GMT while the local zone is set elsewhere, and
 * that a date without a time differs from the epoch.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "server/HttpDate.h"
#include "support/LocalTimeZone.h"

namespace velmora::server {
namespace {

using velmora::testing::LocalTimeZone;

TEST(HttpDateTest, WritesRfc1123InUtcWhateverTheLocalZone) {
  struct Case {
    std::time_t time;
    std::string_view text;
  };
  // The last row is one second past the largest signed 32-bit time.
  constexpr Case kCases[] = {
      {0, "Thu, 01 Jan 1970 00:00:00 GMT"},          {1704207845, "Tue, 02 Jan 2024 15:04:05 GMT"},
      {1709251199, "Thu, 29 Feb 2024 23:59:59 GMT"}, {1735689600, "Wed, 01 Jan 2025 00:00:00 GMT"},
      {2147483648, "Tue, 19 Jan 2038 03:14:08 GMT"},
  };
  // Five and a half hours east of UTC: a local rendering would move hour and day.
  const LocalTimeZone zone("XST-05:30");
  std::tm local{};
  const std::time_t probe = 1709251199;
  ASSERT_NE(localtime_r(&probe, &local), nullptr);
  // 23:59:59 on February 29 becomes 05:29:59 on March 1 here, and tm_mon counts from 0, so March
  // is 2.
  ASSERT_EQ(local.tm_mon, 2) << "the test zone is not in effect";

  for (const Case& c : kCases) EXPECT_EQ(HttpDate(c.time).Text(), c.text) << c.time;
  EXPECT_TRUE(HttpDate().Empty());
  EXPECT_FALSE(HttpDate(0).Empty());
}

}  // namespace
}  // namespace velmora::server
