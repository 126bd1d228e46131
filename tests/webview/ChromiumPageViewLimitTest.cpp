// A page message longer than the limit is dropped with a line naming its
// length and where it came from, whether it arrives read or as a summary.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/LogCapture.h"
#include "webview/ChromiumPageView.h"
#include "webview/DevToolsClient.h"
#include "webview/OversizedEvent.h"
#include "webview/PageBridge.h"

namespace velmora::webview {
namespace {

using nlohmann::json;

constexpr std::size_t kLimit = 100;
constexpr const char* kOrigin = "http://127.0.0.1:8123";

TEST(ChromiumPageViewLimitTest, APageMessageLongerThanTheLimitIsDroppedWithALine) {
  const json page = {{"name", std::string(PageBridge::kPageBinding)}, {"executionContextId", 1}};
  const auto withPayload = [&](std::size_t bytes, int context) {
    json params = page;
    params["payload"] = std::string(bytes, 'p');
    params["executionContextId"] = context;
    return params;
  };
  const auto summary = [&](std::size_t bytes, int context) {
    json params = page;
    params[OversizedEvent::kLengthKey] = bytes;
    params["executionContextId"] = context;
    return params;
  };
  const std::string unknown = "an unknown script context";
  const struct Row {
    const char* what;
    json params;
    bool posted;
    std::string line;  // the dropped message's log line, "" for none
  } rows[] = {
      {"at the limit", withPayload(kLimit, 1), true, ""},
      {"one byte longer", withPayload(kLimit + 1, 1), false,
       "web view: a page message of 101 bytes from " + std::string(kOrigin) +
           " was dropped: it is longer than 100 bytes"},
      {"a summary from the page", summary(104857600, 1), false,
       "web view: a page message of 104857600 bytes from " + std::string(kOrigin) +
           " was dropped: it is longer than 100 bytes"},
      {"a summary from another frame", summary(104857600, 2), false,
       "web view: a page message of 104857600 bytes from " + unknown +
           " was dropped: it is longer than 100 bytes"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    velmora::testing::LogCapture log;
    DevToolsClient client([](std::string) {});
    ChromiumPageView view(
        client, "S", "F", [] { return false; }, {}, kLimit);
    view.HandleEvent(
        "Runtime.executionContextCreated",
        {{"context",
          {{"id", 1}, {"origin", kOrigin}, {"name", ""}, {"auxData", {{"isDefault", true}}}}}});
    std::vector<std::string> posted;
    view.MessagePosted.Subscribe(
        [&](const PageMessage& message) { posted.push_back(message.text); });
    view.HandleEvent("Runtime.bindingCalled", row.params);
    EXPECT_EQ(posted.size(), row.posted ? 1u : 0u);
    if (row.line.empty()) {
      EXPECT_TRUE(log.Lines().empty());
    } else {
      EXPECT_EQ(log.Lines(), std::vector<std::string>{row.line});
    }
  }
}

}  // namespace
}  // namespace velmora::webview
