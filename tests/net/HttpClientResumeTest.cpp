// Downloads that check the file's hash, resume a kept part and ask for room
// on the disk, against loopback servers that answer ranges, cut bodies off
// and count what they send.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "net/HttpClient.h"
#include "net/HttpClientFixture.h"
#include "support/FileText.h"
#include "support/NetTestHelpers.h"
#include "support/TestHttpServer.h"
#include "text/Sha256.h"

namespace velmora::net {
namespace {

using testing::PatternBytes;
using testing::RangedReply;
using testing::RecordedRequest;
using testing::Reply;
using velmora::testing::ReadFileText;

// The one message for every failed check, whether the expected text is another digest or could
// never be one.
constexpr const char* kMismatch = "The downloaded archive did not match its checksum.";

// The temporary stream closes at the end of the statement, so the bytes are in the file before a
// download opens it. Binary mode keeps them unchanged on platforms that translate line ends.
void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Adds a body of 200000 bytes, a target file and a route that answers ranges. Kept sets up what a
// broken-off transfer leaves behind, and Download runs one transfer to its end on the main queue.
class HttpClientResumeTest : public HttpClientTest {
 protected:
  // Serves `body` under `validator`, the first answer cut after `cutAfter` bytes.
  void ServeRanged(const std::string& validator, std::optional<size_t> cutAfter = std::nullopt) {
    server_.Route("/file", [this, validator, cutAfter](const RecordedRequest& request) {
      // The counter belongs to the fixture and not to the route, so only the first ranged answer
      // of a whole test can be cut. Setting the route again does not reset it.
      const bool first = answered_++ == 0;
      return RangedReply(request, body_, validator, first ? cutAfter : std::nullopt);
    });
  }
  DownloadResult Download(DownloadOptions options, DownloadLog& log) {
    client_.Download(server_.Url("/file"), file_, Records(log), Completes(log), std::move(options));
    EXPECT_TRUE(Run([&] { return log.doneCalls > 0; }));
    // The expectation above does not stop the test, so a download that never completed yields a
    // default result here instead of a read from an empty optional.
    return log.result.value_or(DownloadResult{});
  }
  // Resumes from the first `kept` bytes of the body, kept under `validator`.
  DownloadOptions Kept(size_t kept, const std::string& validator) {
    // The file length and resumeFrom must agree, because the rest of the body is appended at that
    // offset.
    WriteFile(file_, body_.substr(0, kept));
    DownloadOptions options;
    options.resumeFrom = kept;
    options.validator = validator;
    options.resumeTotal = body_.size();
    return options;
  }

  const std::string body_ = PatternBytes(200000, 7);
  // The base class is built first, so dir_ already exists when this path is made.
  const std::filesystem::path file_ = dir_.Path() / "out.bin";
  std::atomic<int> answered_{0};
};

TEST_F(HttpClientResumeTest, TheFilesHashIsComputedWhileWritingAndChecked) {
  const std::string digest = text::Sha256::Of(body_);
  std::string upper = digest;
  // toupper is defined only for values of unsigned char and EOF, hence the inner cast.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  struct Case {
    const char* name;
    // An absent value means no check, while an empty string is an expected digest that nothing can
    // match.
    std::optional<std::string> expected;
    bool ok;
  };
  const Case cases[] = {
      {"absent", std::nullopt, true},
      {"lowercase", digest, true},
      {"uppercase", upper, true},
      {"another file's", text::Sha256::Of("other"), false},
      {"not 64 hex digits", "abc123", false},
      {"64 characters, not hex", std::string(64, 'z'), false},
      {"empty but present", std::string(), false},
  };
  server_.Route("/file", Reply().Body(body_));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DownloadLog log;
    DownloadOptions options;
    options.expectedSha256 = c.expected;
    const DownloadResult result = Download(options, log);
    // The digest is reported whether or not one was expected, and also when the check fails.
    EXPECT_EQ(result.sha256, digest) << "the digest of what was written";
    EXPECT_EQ(result.outcome.Ok(), c.ok) << result.outcome;
    EXPECT_FALSE(result.resumable);
    if (!c.ok) {
      EXPECT_EQ(result.outcome.Message(), kMismatch);
      // Reports sent while the body was arriving cannot be taken back, so only the final one is
      // held until the digest has been compared.
      EXPECT_TRUE(log.progress.empty() || !log.progress.back().final) << "no final report";
    }
  }
}

TEST_F(HttpClientResumeTest, ACutOffDownloadIsFinishedByAskingOnlyForTheRest) {
  // 200000 * 6 / 10 is 120000, which leaves 80000 bytes for the second download.
  const size_t cut = body_.size() * 6 / 10;
  ServeRanged("\"v1\"", cut);
  DownloadLog first;
  const DownloadResult cutOff = Download({}, first);
  ASSERT_FALSE(cutOff.outcome.Ok());
  EXPECT_EQ(cutOff.outcome.Party(), "network");
  ASSERT_TRUE(cutOff.resumable);
  EXPECT_EQ(cutOff.received, cut);
  EXPECT_EQ(cutOff.announced, body_.size());
  EXPECT_EQ(cutOff.validator, "\"v1\"");
  EXPECT_EQ(ReadFileText(file_), body_.substr(0, cut));

  // The server's counter runs on through the test, so the second download is measured as a
  // difference.
  const size_t sentBefore = server_.BodyBytesSent();
  DownloadOptions resume;
  resume.resumeFrom = cutOff.received;
  resume.validator = cutOff.validator;
  resume.resumeTotal = cutOff.announced;
  resume.expectedSha256 = text::Sha256::Of(body_);
  DownloadLog second;
  const DownloadResult done = Download(resume, second);
  ASSERT_TRUE(done.outcome.Ok()) << done.outcome;
  EXPECT_EQ(server_.BodyBytesSent() - sentBefore, body_.size() - cut) << "only the rest was sent";
  EXPECT_EQ(done.resumedFrom, cut);
  EXPECT_EQ(done.received, body_.size());
  // The total stays 200000 although the 206 answer carries only the remaining 80000 bytes.
  EXPECT_EQ(done.announced, body_.size());
  EXPECT_EQ(done.status, 206);
  EXPECT_EQ(ReadFileText(file_), body_);
  ASSERT_FALSE(second.progress.empty());
  EXPECT_GT(second.progress.front().received, cut) << "progress goes on from the kept part";
  EXPECT_EQ(second.progress.front().announced, body_.size());
  const auto requests = server_.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_FALSE(requests[0].Header("Range"));
  EXPECT_EQ(requests[1].Header("Range"), "bytes=" + std::to_string(cut) + "-");
  // If-Range makes the range conditional: the server sends the rest only while the validator still
  // matches, and otherwise the whole file.
  EXPECT_EQ(requests[1].Header("If-Range"), "\"v1\"");
}

// What the server answers to the resume decides whether the kept part stays.
TEST_F(HttpClientResumeTest, AResumeTheServerDoesNotTakeUpStartsFromByteZero) {
  struct Case {
    const char* name;
    std::string serverValidator;  // "" for a server that ignores ranges or answers `fixed`
    std::string keptValidator;
    size_t kept;
    std::optional<std::uint64_t> keptTotal;  // nullopt: the body's size
    bool ok;
    bool refused;
    size_t sent;  // body bytes the server sent; kAny when the client hangs up midway
    std::optional<Reply> fixed = std::nullopt;
  };
  const size_t n = body_.size();
  // No body can be this long, so the value cannot be mistaken for an expected count.
  constexpr size_t kAny = SIZE_MAX;
  // The rows separate three results. A matching validator sends only the rest, 199000 bytes after
  // 1000 kept ones. A changed etag or an ignored range brings all 200000 bytes and still succeeds.
  // An answer that contradicts the request is refused: a total other than the 200001 asked for, a
  // start at byte 0 instead of 1000, or 416 because byte 200000 lies just past the last one.
  const Case cases[] = {
      {"same etag appends", "\"v1\"", "\"v1\"", 1000, std::nullopt, true, false, n - 1000},
      {"same date appends", "Wed, 01 Jan 2025 00:00:00 GMT", "Wed, 01 Jan 2025 00:00:00 GMT", 5,
       std::nullopt, true, false, n - 5},
      {"changed etag: the whole file again", "\"v2\"", "\"v1\"", 1000, std::nullopt, true, false,
       n},
      {"ranges ignored: the whole file again", "", "\"v1\"", 1000, std::nullopt, true, false, n},
      {"another total is refused", "\"v1\"", "\"v1\"", 1000, n + 1, false, true, n - 1000},
      {"past the end: 416 is refused", "\"v1\"", "\"v1\"", n, n, false, true, 0},
      {"another start is refused", "", "\"v1\"", 1000, std::nullopt, false, true, kAny,
       Reply()
           .Status(206)
           .Header("ETag", "\"v1\"")
           .Header("Content-Range", "bytes 0-" + std::to_string(n - 1) + "/" + std::to_string(n))
           .Body(body_)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.fixed) {
      server_.Route("/file", *c.fixed);
    } else if (c.serverValidator.empty()) {
      server_.Route("/file", Reply().Body(body_));
    } else {
      ServeRanged(c.serverValidator);
    }
    DownloadOptions options = Kept(c.kept, c.keptValidator);
    // Kept has already filled in the body's size, so only rows with a total of their own replace
    // it.
    if (c.keptTotal) options.resumeTotal = c.keptTotal;
    const size_t sentBefore = server_.BodyBytesSent();
    DownloadLog log;
    const DownloadResult result = Download(options, log);
    EXPECT_EQ(result.outcome.Ok(), c.ok) << result.outcome;
    EXPECT_EQ(result.resumeRefused, c.refused);
    EXPECT_FALSE(result.resumable);
    if (c.sent != kAny) {
      EXPECT_EQ(server_.BodyBytesSent() - sentBefore, c.sent);
    }
    if (c.ok) {
      // Whether the rest was appended or the file was written anew, the content and digest must be
      // those of the whole body, so no kept bytes may be left twice or left out of the hash.
      EXPECT_EQ(ReadFileText(file_), body_);
      EXPECT_EQ(result.sha256, text::Sha256::Of(body_));
    }
  }
}

TEST_F(HttpClientResumeTest, ACutOffWithoutAValidatorOrALengthLeavesNothingToResume) {
  struct Case {
    const char* name;
    Reply reply;
  };
  // Each row sends 500 bytes and then breaks off. The first two announce 200000 but lack a strong
  // validator, and HTTP does not allow a weak etag in If-Range. The last has a strong etag, but
  // chunked framing gives no total.
  const Case cases[] = {
      {"no validator", Reply().Body(body_.substr(0, 500)).Announce(body_.size())},
      {"weak etag only",
       Reply().Header("ETag", "W/\"v1\"").Body(body_.substr(0, 500)).Announce(body_.size())},
      {"no length", Reply()
                        .Header("ETag", "\"v1\"")
                        .Body(body_.substr(0, 500))
                        .Frame(Reply::Framing::Chunked)
                        .OmitLastChunk()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server_.Route("/file", c.reply);
    DownloadLog log;
    const DownloadResult result = Download({}, log);
    EXPECT_FALSE(result.outcome.Ok());
    EXPECT_FALSE(result.resumable);
  }
}

TEST_F(HttpClientResumeTest, TooLittleRoomForTwiceTheSizeFailsBeforeTheBodyIsWritten) {
  constexpr std::uint64_t kMiB = 1 << 20;
  const std::uint64_t size = 3 * kMiB + 1;  // twice it is 6 MiB + 2: 7 MB rounded up
  // The check works from the announced length, so 1000 real bytes are enough to stand for a file
  // of over 3 MiB.
  server_.Route("/big", Reply().Body(std::string(1000, 'x')).Announce(size));
  server_.Route("/file", Reply().Body(body_));
  struct Case {
    const char* target;
    std::uint64_t free;
    bool ok;
  };
  // For the 200000-byte body the limit is exact: 399999 free bytes are too few and 400000 are
  // enough.
  const Case cases[] = {
      {"/big", 2 * size - 1, false},
      {"/file", 2 * body_.size() - 1, false},
      {"/file", 2 * body_.size(), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.target) + " with " + std::to_string(c.free) + " free");
    WriteFile(file_, "installed before");
    std::filesystem::path asked;
    DownloadOptions options;
    options.roomIn = dir_.Path();
    // The free size is copied into the callback, while asked is written through a reference and so
    // must live until the download has completed.
    options.freeSpace = [&asked, free = c.free](const std::filesystem::path& folder) {
      asked = folder;
      return std::optional<std::uint64_t>(free);
    };
    DownloadLog log;
    // The fixture's Download is bound to one route, so this test, which needs two, calls the
    // client directly.
    client_.Download(server_.Url(c.target), file_, Records(log), Completes(log), options);
    ASSERT_TRUE(Run([&] { return log.doneCalls > 0; }));
    EXPECT_EQ(asked, dir_.Path());
    EXPECT_EQ(log.result->outcome.Ok(), c.ok) << log.result->outcome;
    if (c.ok) continue;
    EXPECT_EQ(log.result->outcome.Party(), "disk");
    // One side has to be a std::string, as comparing two character pointers would compare
    // addresses. Twice 200000 bytes rounds up to 1 MB.
    const std::string needed = c.target == std::string("/big") ? "7" : "1";
    EXPECT_EQ(log.result->outcome.Message(), "not enough free space: " + needed + " MB needed");
    EXPECT_EQ(log.result->received, 0u);
    EXPECT_FALSE(log.result->resumable);
    EXPECT_TRUE(log.progress.empty());
  }
}

}  // namespace
}  // namespace velmora::net
