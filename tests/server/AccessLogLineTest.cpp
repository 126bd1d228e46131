/*
 * Checks the exact text an access log line writes, by sending it into a temporary file and reading
 * it back. One line object is written twice, first as completed and then as cut off, with the
 * local zone set far from UTC.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "server/AccessLogLine.h"
#include "support/LocalTimeZone.h"

namespace velmora::server {
namespace {

std::string Written(const AccessLogLine& line) {
  std::FILE* out = std::tmpfile();
  line.WriteTo(out);
  // The position after writing is the number of bytes written, which sizes the buffer before the
  // rewind.
  std::string text(static_cast<std::size_t>(std::ftell(out)), '\0');
  std::rewind(out);
  text.resize(std::fread(text.data(), 1, text.size(), out));
  std::fclose(out);
  return text;
}

TEST(AccessLogLineTest, OneLineInUtcWithTheCutOffMarkedWhateverTheLocalZone) {
  // POSIX zone strings count west as positive, so this is UTC+14, where the local time would be
  // 05:04:05 on January 3.
  velmora::testing::LocalTimeZone zone("XST-14:00");
  AccessLogLine line;
  // 2024-01-02 15:04:05 UTC and a quarter of a second.
  line.when = std::chrono::system_clock::time_point(std::chrono::seconds(1704207845)) +
              std::chrono::milliseconds(250);
  line.method = "GET";
  line.target = "/build/a%20b.svg?v=2";
  line.status = 206;
  line.bodyBytes = 1234;
  line.milliseconds = 0.26;
  EXPECT_EQ(Written(line), "2024-01-02T15:04:05Z GET /build/a%20b.svg?v=2 206 1234 0.3ms\n");

  line.completed = false;
  line.bodyBytes = 0;
  line.milliseconds = 2001;
  EXPECT_EQ(Written(line),
            "2024-01-02T15:04:05Z GET /build/a%20b.svg?v=2 206 0 2001.0ms (cut off)\n");
}

}  // namespace
}  // namespace velmora::server
