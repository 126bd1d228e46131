// Exceptions that nothing caught reach ExceptionThrown only from the top
// frame's script contexts, with unhandled promise rejections told apart.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/LogCapture.h"
#include "webview/ChromiumPageView.h"
#include "webview/DevToolsClient.h"

namespace velmora::webview {
namespace {

using nlohmann::json;

json ContextCreated(int id, const char* frameId, bool mainWorld = true) {
  return {{"context",
           {{"id", id},
            {"origin", "http://127.0.0.1:8123"},
            {"name", mainWorld ? "" : "velmora-shell"},
            {"auxData", {{"isDefault", mainWorld}, {"frameId", frameId}}}}}};
}

json Thrown(int context, const char* text, const char* description) {
  return {{"exceptionDetails",
           {{"text", text},
            {"executionContextId", context},
            {"url", "http://127.0.0.1:8123/build/app.js"},
            {"lineNumber", 6},
            {"exception", {{"type", "object"}, {"description", description}}}}}};
}

TEST(ChromiumPageViewExceptionTest, OnlyTheTopFramesUncaughtExceptionsAreReported) {
  const struct Row {
    const char* what;
    json event;
    bool reported;
    bool rejection;
  } rows[] = {
      {"thrown in the top frame", Thrown(1, "Uncaught", "Error: boom"), true, false},
      {"a rejection in the top frame", Thrown(1, "Uncaught (in promise)", "Error: late"), true,
       true},
      {"thrown in a child frame", Thrown(2, "Uncaught", "Error: ad"), false, false},
      {"thrown in a context that is gone", Thrown(3, "Uncaught", "Error: old"), false, false},
      {"without a context", {{"exceptionDetails", {{"text", "Uncaught"}}}}, false, false},
      {"thrown in the shell's own world", Thrown(5, "Uncaught", "Error: ours"), false, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    velmora::testing::LogCapture log;
    DevToolsClient client([](std::string) {});
    ChromiumPageView view(client, "S", "F", [] { return false; }, {});
    view.HandleEvent("Runtime.executionContextCreated", ContextCreated(1, "F"));
    view.HandleEvent("Runtime.executionContextCreated", ContextCreated(2, "child"));
    view.HandleEvent("Runtime.executionContextCreated", ContextCreated(3, "F"));
    view.HandleEvent("Runtime.executionContextDestroyed", {{"executionContextId", 3}});
    view.HandleEvent("Runtime.executionContextCreated", ContextCreated(5, "F", false));
    std::vector<PageException> reported;
    std::vector<ConsoleMessage> logged;
    view.ExceptionThrown.Subscribe([&](const PageException& e) { reported.push_back(e); });
    view.ConsoleMessageLogged.Subscribe([&](const ConsoleMessage& m) { logged.push_back(m); });
    view.HandleEvent("Runtime.exceptionThrown", row.event);
    // Every exception is still logged as a console error.
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].level, "error");
    ASSERT_EQ(reported.size(), row.reported ? 1u : 0u);
    if (!row.reported) continue;
    EXPECT_EQ(reported[0].text, logged[0].text);
    EXPECT_EQ(reported[0].url, "http://127.0.0.1:8123/build/app.js");
    EXPECT_EQ(reported[0].line, 7);
    EXPECT_EQ(reported[0].promiseRejection, row.rejection);
  }
}

TEST(ChromiumPageViewExceptionTest, ANewDocumentsContextsReplaceTheOldOnes) {
  DevToolsClient client([](std::string) {});
  ChromiumPageView view(client, "S", "F", [] { return false; }, {});
  int reported = 0;
  view.ExceptionThrown.Subscribe([&](const PageException&) { ++reported; });
  view.HandleEvent("Runtime.executionContextCreated", ContextCreated(1, "F"));
  view.HandleEvent("Runtime.executionContextsCleared", json::object());
  view.HandleEvent("Runtime.exceptionThrown", Thrown(1, "Uncaught", "Error: old document"));
  EXPECT_EQ(reported, 0);
  view.HandleEvent("Runtime.executionContextCreated", ContextCreated(4, "F"));
  view.HandleEvent("Runtime.exceptionThrown", Thrown(4, "Uncaught", "Error: new document"));
  EXPECT_EQ(reported, 1);
}

}  // namespace
}  // namespace velmora::webview
