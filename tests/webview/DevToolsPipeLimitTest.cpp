// Events of the limited method beyond their limit are handed on as small
// summaries, never read whole; everything else arrives parsed, in order.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "webview/DevToolsPipe.h"
#include "webview/OversizedEvent.h"

namespace velmora::webview {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

constexpr auto kPatience = 60s;  // bounds a wait that fails the test
constexpr size_t kLimit = 4000;

std::string Binding(const std::string& payload, int context, const std::string& session) {
  return json{
      {"method", "Runtime.bindingCalled"},
      {"params", {{"name", "velmoraPost"}, {"payload", payload}, {"executionContextId", context}}},
      {"sessionId", session}}
      .dump();
}

// The reading end of a socket pair under test, the writing end for the test.
class PipeUnderTest {
 public:
  PipeUnderTest() {
    int fds[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    browser_ = fds[1];
    pipe_.SetEventLimit("Runtime.bindingCalled", kLimit);
    pipe_.Start(
        fds[0],
        [this](std::vector<json> batch) {
          std::lock_guard lock(mutex_);
          batchSizes_.push_back(batch.size());
          for (auto& message : batch) received_.push_back(std::move(message));
          changed_.notify_all();
        },
        [] {});
  }
  ~PipeUnderTest() {
    pipe_.Close();
    ::close(browser_);
  }
  // Writes `messages`, each NUL-terminated, in pieces of `piece` bytes.
  void Write(const std::vector<std::string>& messages, size_t piece) {
    std::string all;
    for (const auto& message : messages) all += message + '\0';
    for (size_t at = 0; at < all.size(); at += piece) {
      const size_t length = std::min(piece, all.size() - at);
      ASSERT_EQ(::send(browser_, all.data() + at, length, MSG_NOSIGNAL),
                static_cast<ssize_t>(length));
    }
  }
  std::vector<json> WaitFor(size_t count) {
    std::unique_lock lock(mutex_);
    EXPECT_TRUE(changed_.wait_for(lock, kPatience, [&] { return received_.size() >= count; }));
    return received_;
  }
  std::vector<size_t> BatchSizes() {
    std::lock_guard lock(mutex_);
    return batchSizes_;
  }

 private:
  DevToolsPipe pipe_;
  int browser_ = -1;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<json> received_;
  std::vector<size_t> batchSizes_;
};

TEST(DevToolsPipeLimitTest, ALimitedEventBeyondItsLimitArrivesAsASummaryInItsPlace) {
  const std::string small = Binding("hello", 3, "S1");
  const std::string atLimit = Binding(std::string(kLimit - (small.size() - 5), 'a'), 3, "S1");
  ASSERT_EQ(atLimit.size(), kLimit);
  const std::string beyond = Binding(std::string(kLimit * 50, 'b'), 7, "S2");
  // Quotes and escapes in the long string cannot pass for the fields.
  const std::string tricky =
      Binding(std::string(kLimit, 'c') + R"(","executionContextId":99,"sessionId":"X")", 8, "S3");
  const std::string otherLong =
      json{{"id", 5}, {"result", {{"data", std::string(kLimit * 3, 'd')}}}}.dump();
  for (const size_t piece : {size_t{1} << 20, size_t{777}}) {  // one read, or many per event
    SCOPED_TRACE(piece);
    PipeUnderTest pipe;
    pipe.Write({small, beyond, atLimit, tricky, otherLong, small}, piece);
    const auto got = pipe.WaitFor(6);
    ASSERT_EQ(got.size(), 6u);
    EXPECT_EQ(got[0], json::parse(small));
    EXPECT_EQ(got[1], (json{{"method", "Runtime.bindingCalled"},
                            {"params",
                             {{"name", "velmoraPost"},
                              {"executionContextId", 7},
                              {OversizedEvent::kLengthKey, beyond.size()}}},
                            {"sessionId", "S2"}}));
    EXPECT_EQ(got[2], json::parse(atLimit));  // at the limit: read whole
    EXPECT_EQ(got[3]["params"]["executionContextId"], 8);
    EXPECT_EQ(got[3]["sessionId"], "S3");
    EXPECT_FALSE(got[3]["params"].contains("payload"));
    EXPECT_EQ(got[4], json::parse(otherLong));  // other methods have no limit
    EXPECT_EQ(got[5], json::parse(small));
  }
}

// The browser writes a page's message and the answer before it together: the
// first of a read is handed on alone, before the others are parsed.
TEST(DevToolsPipeLimitTest, TheFirstMessageOfAReadIsHandedOnAloneAndTheRestTogether) {
  PipeUnderTest pipe;
  const std::vector<std::string> sent = {Binding("first", 1, "S1"), R"({"id":7,"result":{}})",
                                         Binding("third", 1, "S1")};
  pipe.Write(sent, 1u << 20);  // one write, read at once
  const std::vector<json> got = pipe.WaitFor(3);
  ASSERT_EQ(got.size(), 3u);
  for (size_t i = 0; i < sent.size(); ++i) EXPECT_EQ(got[i], json::parse(sent[i])) << i;
  EXPECT_EQ(pipe.BatchSizes(), (std::vector<size_t>{1, 2}));
}

}  // namespace
}  // namespace velmora::webview
