#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "engine/Runtime.h"
#include "engine/VirtualClock.h"
#include "support/LogCapture.h"
#include "webview/ChromiumPageView.h"
#include "webview/DevToolsClient.h"

namespace velmora::webview {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// A client on a fake transport: what it sends is kept, answers are handed in
// by the test, and the runtime's frames run on the virtual clock.
class DevToolsClientTest : public ::testing::Test {
 protected:
  engine::Runtime runtime;
  engine::VirtualClock clock{runtime};
  velmora::testing::LogCapture log;
  std::vector<json> sent;
  std::vector<std::string> journal;
  DevToolsClient client{[this](std::string message) { sent.push_back(json::parse(message)); }};

  void SetUp() override { client.UseClock(runtime); }

  // Sends `method`; its answer or failure is written to the journal.
  std::int64_t Send(const std::string& method) {
    return client.Send(method, json::object(), {}, [this, method](const DevToolsAnswer& answer) {
      journal.push_back(method + (answer.Ok() ? " answered" : " failed: " + answer.error));
    });
  }
  void Answer(std::int64_t id) { client.Receive({{"id", id}, {"result", json::object()}}); }
};

TEST_F(DevToolsClientTest, ACommandNeverAnsweredFailsOnItsOwnTimeOutAndItsCallerGoesOn) {
  EXPECT_EQ(client.CommandTimeout(), DevToolsClient::kDefaultCommandTimeout);
  const auto screenshot = Send("Page.captureScreenshot");
  const auto evaluate = Send("Runtime.evaluate");
  Answer(evaluate);
  clock.Advance(5);
  const auto later = Send("Page.navigate");
  clock.Advance(4.9);
  EXPECT_EQ(journal, std::vector<std::string>{"Runtime.evaluate answered"});
  EXPECT_EQ(client.PendingCount(), 2u);

  clock.Advance(0.2);
  EXPECT_EQ(journal, (std::vector<std::string>{
                         "Runtime.evaluate answered",
                         "Page.captureScreenshot failed: no answer within 10 s",
                     }));
  EXPECT_TRUE(log.Contains("web view: Page.captureScreenshot got no answer within 10 s"));
  // An answer after the time-out is nobody's any more.
  Answer(screenshot);
  EXPECT_EQ(journal.size(), 2u);
  // The one sent later keeps its own deadline.
  Answer(later);
  EXPECT_EQ(journal.back(), "Page.navigate answered");
  EXPECT_EQ(client.PendingCount(), 0u);
  clock.Advance(20);
  EXPECT_EQ(journal.size(), 3u);
}

// The time-out check has work only at the first deadline of the commands
// waiting, so the loop may rest until then.
TEST_F(DevToolsClientTest, TheTimeOutCheckIsDueAtTheFirstDeadlineOfTheCommandsWaiting) {
  EXPECT_EQ(runtime.NextFrameWork(), engine::kNoWorkDue);
  const double sentAt = runtime.UnscaledTime();
  const auto first = Send("Page.captureScreenshot");
  clock.Advance(2);
  const auto second = Send("Runtime.evaluate");
  const double timeout = std::chrono::duration<double>(client.CommandTimeout()).count();
  EXPECT_DOUBLE_EQ(runtime.NextFrameWork(), sentAt + timeout);
  Answer(first);
  EXPECT_DOUBLE_EQ(runtime.NextFrameWork(), sentAt + 2 + timeout);
  Answer(second);
  EXPECT_EQ(runtime.NextFrameWork(), engine::kNoWorkDue);
}

TEST_F(DevToolsClientTest, AFailedCommandsHandlerCanSendTheNextOneAndTheTimeOutIsASetting) {
  client.SetCommandTimeout(2500ms);
  std::int64_t retry = 0;
  client.Send("Page.captureScreenshot", json::object(), "session-1",
              [this, &retry](const DevToolsAnswer& answer) {
                journal.push_back("screenshot failed: " + answer.error);
                retry = Send("Page.captureScreenshot");
              });
  clock.Advance(2.4);
  EXPECT_TRUE(journal.empty());
  clock.Advance(0.2);
  ASSERT_EQ(journal, std::vector<std::string>{"screenshot failed: no answer within 2500 ms"});
  ASSERT_NE(retry, 0);
  EXPECT_EQ(sent.back().value("id", std::int64_t{0}), retry);
  Answer(retry);
  EXPECT_EQ(journal.back(), "Page.captureScreenshot answered");
  // A command that waits for no answer holds nothing that could time out.
  client.Send("Runtime.releaseObjectGroup");
  EXPECT_EQ(client.PendingCount(), 0u);
}

TEST_F(DevToolsClientTest, APageOperationTheBrowserNeverAnswersEndsAsAFailureOfItsOwn) {
  ChromiumPageView page(client, "session-1", "frame-1", [] { return false; }, {});
  std::vector<std::string> loads;
  page.LoadFailed.Subscribe([&](const LoadFailure& f) { loads.push_back("failure " + f.error); });
  std::vector<std::string> shots;
  // Asked for during a navigation, neither is ever answered.
  page.LoadUrl("http://127.0.0.1:1/build/index.html");
  page.Screenshot(std::filesystem::path("never.png"),
                  [&](const engine::Result& written) { shots.push_back(written.Describe()); });
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[1].value("method", ""), "Page.captureScreenshot");
  clock.Advance(10.1);
  EXPECT_EQ(shots, std::vector<std::string>{"browser: screenshot refused: no answer within 10 s"});
  EXPECT_EQ(loads, std::vector<std::string>{"failure no answer within 10 s"});
  EXPECT_TRUE(log.Contains("web view: Page.captureScreenshot got no answer within 10 s"));
  EXPECT_TRUE(log.Contains("web view: Page.navigate got no answer within 10 s"));
  EXPECT_FALSE(std::filesystem::exists("never.png"));
}

}  // namespace
}  // namespace velmora::webview
