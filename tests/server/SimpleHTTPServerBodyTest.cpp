/*
 * Asks a running SimpleHTTPServer for files over HTTP and checks the status, fields and bytes it
 * answers with. The tests write files below root, fix their modification times with utimensat
 * where a date is compared, and then call Start. Single requests go through Get or Request; a
 * TestHttpClient is kept open where several requests have to share one connection. The time has to
 * be set after the content, because writing moves it to the present.
 */
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <boost/beast/http/field.hpp>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/Runtime.h"
#include "engine/VirtualClock.h"
#include "server/SimpleHTTPServer.h"
#include "server/SimpleHTTPServerFixture.h"
#include "server/TestHttpClient.h"
#include "support/LocalTimeZone.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

namespace velmora::server {
namespace {

namespace fs = std::filesystem;
namespace http = boost::beast::http;
using velmora::testing::TestHttpClient;
using velmora::testing::TestResponse;

using velmora::testing::LocalTimeZone;

// Reads a date of the form "Tue, 02 Jan 2024 15:04:05 GMT" as UTC seconds. The whole text has to
// match: strptime returns where it stopped, and anything left over gives -1 just as a mismatch
// does. The second before the epoch gives -1 as well, so the result cannot tell that date from a
// failure.
std::time_t ParseHttpDate(const std::string& text) {
  std::tm parsed{};
  const char* end = ::strptime(text.c_str(), "%a, %d %b %Y %H:%M:%S GMT", &parsed);
  if (end == nullptr || *end != '\0') return -1;
  return ::timegm(&parsed);
}

TEST_F(SimpleHTTPServerTest, SendsExactLengthWholeBodyAndUtcDatesInAnyZone) {
  // POSIX zone strings count hours west of Greenwich, so this zone is five and a half hours ahead
  // of UTC. A date made from local time would read 20:34:05 in place of 15:04:05.
  const LocalTimeZone zone("XST-05:30");
  // Around the one 16384-byte block, and far beyond it.
  const std::size_t kSizes[] = {0, 1, 16383, 16384, 16385, (1u << 20) + 7};
  // The largest size is 1048583 bytes, 64 blocks and 7 bytes more, so its end falls inside a
  // block. The size in the name lets the loop below find the file again.
  for (std::size_t size : kSizes) Write("f" + std::to_string(size) + ".bin", Pattern(size));
  const fs::path stamped = root / "f16385.bin";
  // The first entry is the access time and the second the modification time, which is the one
  // served as Last-Modified.
  const timespec times[2] = {{1704207845, 0}, {1704207845, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, stamped.c_str(), times, 0), 0);
  Start();

  for (std::size_t size : kSizes) {
    // The Date field has whole seconds, so it has to lie between the clock readings on either side
    // of the request, both included. An unreadable date comes back as -1 and fails the lower
    // bound.
    const std::time_t before = std::time(nullptr);
    const TestResponse response = Get("/f" + std::to_string(size) + ".bin");
    const std::time_t after = std::time(nullptr);
    ASSERT_EQ(response.result_int(), 200) << size;
    EXPECT_EQ(Header(response, http::field::content_length), std::to_string(size));
    EXPECT_FALSE(HasHeader(response, http::field::transfer_encoding));
    // Compared inside EXPECT_TRUE so that a failure does not print two bodies of up to a megabyte.
    EXPECT_TRUE(response.body() == Pattern(size)) << "body of " << size << " bytes differs";
    const std::string date = Header(response, http::field::date);
    const std::time_t sent = ParseHttpDate(date);
    EXPECT_GE(sent, before) << date;
    EXPECT_LE(sent, after) << date;
    EXPECT_NE(ParseHttpDate(Header(response, http::field::last_modified)), -1);
  }
  // Only this file had its time fixed, so only its date can be compared as text.
  EXPECT_EQ(Header(Get("/f16385.bin"), http::field::last_modified),
            "Tue, 02 Jan 2024 15:04:05 GMT");
}

TEST_F(SimpleHTTPServerTest, OneByteRangeIsAnsweredWithExactlyThoseBytes) {
  // Beyond one 16384-byte block, so that the part is sent from the file.
  constexpr std::size_t kSize = 100'000;
  const std::string content = Pattern(kSize);
  Write("media/clip.mp4", content);
  const fs::path clip = root / "media" / "clip.mp4";
  const timespec times[2] = {{1704207845, 0}, {1704207845, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, clip.c_str(), times, 0), 0);
  constexpr char kModified[] = "Tue, 02 Jan 2024 15:04:05 GMT";
  Start();

  // The bytes expected are the `length` bytes of the content from `first` on; a 416 has 0 and 0,
  // which is an empty body.
  struct Case {
    std::string headers;
    unsigned status;
    std::string contentRange;  // empty: none
    std::size_t first;
    std::size_t length;
  };
  const std::string size = std::to_string(kSize);
  // Both ends of a range count, so 16000-70000 is 70000 - 16000 + 1 = 54001 bytes. An end past the
  // file is cut to 99999, and -10 means the last ten bytes, from 99990. A suffix longer than the
  // file covers all of it but is still a 206.
  const Case kCases[] = {
      {"", 200, "", 0, kSize},
      {"Range: bytes=0-0\r\n", 206, "bytes 0-0/" + size, 0, 1},
      {"Range: bytes=0-16383\r\n", 206, "bytes 0-16383/" + size, 0, 16384},
      {"Range: bytes=16000-70000\r\n", 206, "bytes 16000-70000/" + size, 16000, 54001},
      {"Range: bytes=99000-\r\n", 206, "bytes 99000-99999/" + size, 99000, 1000},
      {"Range: bytes=-10\r\n", 206, "bytes 99990-99999/" + size, 99990, 10},
      {"Range: bytes=50000-999999\r\n", 206, "bytes 50000-99999/" + size, 50000, 50000},
      {"Range: bytes=-200000\r\n", 206, "bytes 0-99999/" + size, 0, kSize},
      // The same version as the client holds: the part; another: the whole file.
      {"Range: bytes=10-19\r\nIf-Range: " + std::string(kModified) + "\r\n", 206,
       "bytes 10-19/" + size, 10, 10},
      {"Range: bytes=10-19\r\nIf-Range: Wed, 03 Jan 2024 15:04:05 GMT\r\n", 200, "", 0, kSize},
      {"Range: bytes=10-19\r\nIf-Range: \"etag\"\r\n", 200, "", 0, kSize},
      // Several ranges, or a header that does not parse: the whole file.
      {"Range: bytes=0-9,20-29\r\n", 200, "", 0, kSize},
      {"Range: bytes=9-0\r\n", 200, "", 0, kSize},
      {"Range: pages=1-2\r\n", 200, "", 0, kSize},
      // Nothing of the file.
      {"Range: bytes=100000-\r\n", 416, "bytes */" + size, 0, 0},
      {"Range: bytes=-0\r\n", 416, "bytes */" + size, 0, 0},
  };
  for (const Case& c : kCases) {
    const TestResponse response = Request("/media/clip.mp4", c.headers);
    ASSERT_EQ(response.result_int(), c.status) << c.headers;
    EXPECT_EQ(Header(response, http::field::content_range), c.contentRange) << c.headers;
    EXPECT_EQ(Header(response, http::field::content_length), std::to_string(c.length));
    EXPECT_TRUE(response.body() == content.substr(c.first, c.length))
        << c.headers << " sent other bytes";
    // A 416 describes no content, so these three fields are checked only where file bytes are
    // sent.
    if (c.status != 416) {
      EXPECT_EQ(Header(response, http::field::accept_ranges), "bytes") << c.headers;
      EXPECT_EQ(Header(response, http::field::content_type), "video/mp4") << c.headers;
      EXPECT_EQ(Header(response, http::field::last_modified), kModified) << c.headers;
    }
  }

  // A part of a HEAD request has its head alone; the connection goes on.
  TestHttpClient client(server->Port);
  client.Send("HEAD /media/clip.mp4 HTTP/1.1\r\nHost: " + client.HostHeader() +
              "\r\nRange: bytes=5-9\r\n\r\n");
  // The head announces a length although no body follows, so the client has to be told not to wait
  // for one. Body bytes sent by mistake would be read as the start of the next answer on this
  // connection.
  const TestResponse head = client.ReadResponse(true);
  EXPECT_EQ(head.result_int(), 206);
  EXPECT_EQ(Header(head, http::field::content_range), "bytes 5-9/" + size);
  client.Send("GET /media/clip.mp4 HTTP/1.1\r\nHost: " + client.HostHeader() +
              "\r\nRange: bytes=5-9\r\n\r\n");
  EXPECT_EQ(client.ReadResponse().body(), content.substr(5, 5));
}

TEST_F(SimpleHTTPServerTest, RevalidationAnswers304UntilTheFileChanges) {
  Write("build/app.js", "let a = 1;");
  const fs::path script = root / "build" / "app.js";
  const timespec times[2] = {{1704207845, 0}, {1704207845, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, script.c_str(), times, 0), 0);
  Start();

  struct Case {
    std::string headers;
    std::string method;
    unsigned status;
  };
  // The file counts as unchanged when its time is not later than the date sent: 15:04:05 and
  // 15:04:06 give 304, while 15:04:04 gives the file.
  const Case kCases[] = {
      {"If-Modified-Since: Tue, 02 Jan 2024 15:04:05 GMT\r\n", "GET", 304},
      {"If-Modified-Since: Tue, 02 Jan 2024 15:04:06 GMT\r\n", "GET", 304},
      {"If-Modified-Since: Tue, 02 Jan 2024 15:04:04 GMT\r\n", "GET", 200},
      // The older forms HTTP still allows.
      {"If-Modified-Since: Tuesday, 02-Jan-24 15:04:05 GMT\r\n", "GET", 304},
      {"If-Modified-Since: Tue Jan  2 15:04:05 2024\r\n", "GET", 304},
      {"If-Modified-Since: Tue, 02 Jan 2024 15:04:05 GMT\r\n", "HEAD", 304},
      // Not a date, or a method that is not a read: the file.
      {"If-Modified-Since: yesterday\r\n", "GET", 200},
      {"If-Modified-Since: Tue, 02 Jan 2024 15:04:05 CET\r\n", "GET", 200},
      {"If-Modified-Since: Tue, 02 Jan 2024 15:04:05 GMT\r\n", "POST", 200},
      // Revalidation comes before a range.
      {"If-Modified-Since: Tue, 02 Jan 2024 15:04:05 GMT\r\nRange: bytes=0-2\r\n", "GET", 304},
  };
  for (const Case& c : kCases) {
    const TestResponse response = Request("/build/app.js", c.headers, c.method);
    EXPECT_EQ(response.result_int(), c.status) << c.method << " " << c.headers;
    // Checked for all cases, as the 304 and the answer to POST carry the date too.
    EXPECT_EQ(Header(response, http::field::last_modified), "Tue, 02 Jan 2024 15:04:05 GMT");
    if (c.status == 304) {
      EXPECT_EQ(response.body(), "") << c.headers;
      EXPECT_FALSE(HasHeader(response, http::field::content_length)) << c.headers;
    } else if (c.method == "GET") {
      EXPECT_EQ(response.body(), "let a = 1;") << c.headers;
    }
  }
  // A 304 leaves the connection ready for the next request.
  TestHttpClient client(server->Port);
  client.Send("GET /build/app.js HTTP/1.1\r\nHost: " + client.HostHeader() +
              "\r\nIf-Modified-Since: Tue, 02 Jan 2024 15:04:05 GMT\r\n\r\n");
  EXPECT_EQ(client.ReadResponse().result_int(), 304);
  // Changed on disk: the new content, with its new date.
  std::ofstream(script) << "let a = 2;";
  // Rewriting gave the file the current time, which is later than the date sent, so the condition
  // that brought a 304 above now brings the file.
  client.Send("GET /build/app.js HTTP/1.1\r\nHost: " + client.HostHeader() +
              "\r\nIf-Modified-Since: Tue, 02 Jan 2024 15:04:05 GMT\r\n\r\n");
  const TestResponse changed = client.ReadResponse();
  EXPECT_EQ(changed.result_int(), 200);
  EXPECT_EQ(changed.body(), "let a = 2;");
}

// A file replaced within the second of the client's copy has the same date,
// so its entity tag, which holds the nanoseconds, decides: the client that
// sends it gets the new file, whatever its date says.
TEST_F(SimpleHTTPServerTest, AFileReplacedWithinTheSecondOfTheClientsCopyIsSentAgain) {
  Write("build/app.js", "let a = 1;");
  const fs::path script = root / "build" / "app.js";
  // The nanoseconds are 100 here and 200 after the replacement, within one second. The test
  // therefore needs a file system that stores times that finely.
  const timespec first[2] = {{1704207845, 100}, {1704207845, 100}};
  ASSERT_EQ(::utimensat(AT_FDCWD, script.c_str(), first, 0), 0);
  Start();
  const std::string date = "If-Modified-Since: Tue, 02 Jan 2024 15:04:05 GMT\r\n";
  // The tag is taken from an answer and not spelled out, so the test does not depend on how it is
  // composed.
  const TestResponse taken = Request("/build/app.js", "", "GET");
  const std::string tag = std::string(Header(taken, http::field::etag));
  ASSERT_FALSE(tag.empty());
  EXPECT_EQ(tag.front(), '"');

  struct Case {
    std::string headers;
    std::string method;
    unsigned status;
  };
  // A tag matches with or without the W/ prefix and anywhere in a list, and * matches whatever the
  // file's tag is. When a tag is sent the date is not consulted, so "other" brings the file
  // although the date alone would give 304.
  const Case kCases[] = {
      {"If-None-Match: " + tag + "\r\n", "GET", 304},
      {"If-None-Match: " + tag + "\r\n", "HEAD", 304},
      {"If-None-Match: W/" + tag + "\r\n", "GET", 304},
      {"If-None-Match: \"other\", " + tag + "\r\n", "GET", 304},
      {"If-None-Match: *\r\n", "GET", 304},
      // Another tag: the file, even with a date that would have matched.
      {"If-None-Match: \"other\"\r\n" + date, "GET", 200},
      {"If-None-Match: " + tag + "\r\n", "POST", 200},
  };
  for (const Case& c : kCases) {
    const TestResponse response = Request("/build/app.js", c.headers, c.method);
    EXPECT_EQ(response.result_int(), c.status) << c.method << " " << c.headers;
    // A client that gets a 304 still receives the tag, the same one as with the file.
    EXPECT_EQ(Header(response, http::field::etag), tag) << c.headers;
  }

  // Replaced in the same second, with as many bytes.
  std::ofstream(script) << "let a = 2;";
  // Set after the rewrite, which moved the time to the present. Now the second and the size of 10
  // bytes equal those of the first version, and only the nanoseconds differ.
  const timespec second[2] = {{1704207845, 200}, {1704207845, 200}};
  ASSERT_EQ(::utimensat(AT_FDCWD, script.c_str(), second, 0), 0);
  // Both conditions are sent: the date still matches and would give 304 by itself, so a 200 shows
  // that the tag decided.
  const TestResponse replaced =
      Request("/build/app.js", "If-None-Match: " + tag + "\r\n" + date, "GET");
  EXPECT_EQ(replaced.result_int(), 200);
  EXPECT_EQ(replaced.body(), "let a = 2;");
  EXPECT_EQ(Header(replaced, http::field::last_modified), "Tue, 02 Jan 2024 15:04:05 GMT");
  EXPECT_NE(Header(replaced, http::field::etag), tag);
  // A range asked If-Range with the old tag is the whole new file.
  const TestResponse range =
      Request("/build/app.js", "Range: bytes=0-2\r\nIf-Range: " + tag + "\r\n", "GET");
  // Joining a part of the new file to a copy of the old one would mix two versions, so an outdated
  // If-Range tag makes the server ignore the range.
  EXPECT_EQ(range.result_int(), 200);
  const std::string newTag = std::string(Header(replaced, http::field::etag));
  const TestResponse part =
      Request("/build/app.js", "Range: bytes=0-2\r\nIf-Range: " + newTag + "\r\n", "GET");
  EXPECT_EQ(part.result_int(), 206);
  EXPECT_EQ(part.body(), "let");
}

TEST_F(SimpleHTTPServerTest, EachFileCarriesItsOwnModificationDateInAnyOrder) {
  struct File {
    std::string name;
    std::time_t modified;
    std::string date;
  };
  // The time -1 is valid, one second before the epoch, and has to be written as a date like the
  // others and not be taken for an error value.
  const File kFiles[] = {
      {"a.js", 1704207845, "Tue, 02 Jan 2024 15:04:05 GMT"},
      {"b.js", 1704121445, "Mon, 01 Jan 2024 15:04:05 GMT"},
      {"c.js", -1, "Wed, 31 Dec 1969 23:59:59 GMT"},
  };
  for (const File& file : kFiles) {
    Write(file.name, "x");
    const fs::path path = root / file.name;
    const timespec times[2] = {{file.modified, 0}, {file.modified, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  }
  Start();
  // Asked for by turns and again, each answer dates its own file.
  for (const std::size_t i : {0, 1, 0, 2, 2, 1}) {
    // The order 0, 1, 0, 2, 2, 1 holds changes of file, a return to an earlier one and a direct
    // repeat, so a date carried over from the previous answer would show.
    const TestResponse response = Request("/" + kFiles[i].name, "", "GET");
    EXPECT_EQ(Header(response, http::field::last_modified), kFiles[i].date) << kFiles[i].name;
  }
}

}  // namespace
}  // namespace velmora::server
