#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "backend/ImageFixture.h"
#include "backend/ServerController.h"
#include "backend/WebRequestPump.h"
#include "engine/Runtime.h"
#include "engine/VirtualClock.h"
#include "support/FrameLoop.h"
#include "support/LogCapture.h"
#include "support/NetTestHelpers.h"
#include "support/TestHttpServer.h"

namespace velmora::backend {
namespace {

namespace engine = velmora::engine;
using namespace std::chrono_literals;
using velmora::testing::EncodePng;
using velmora::testing::LogCapture;
using velmora::testing::RecordedRequest;
using velmora::testing::RefusingPort;
using velmora::testing::Reply;
using velmora::testing::RunFramesUntil;
using velmora::testing::TestHttpServer;

// The component the routines run on.
class Host : public engine::Component {};

using Flag = std::pair<bool, std::string>;

// Gives each test its own server, log and runtime, with a loaded scene holding one host component.
// Google Test builds a new fixture per test, so request counts start afresh each time.
class ServerControllerTest : public ::testing::Test {
 protected:
  ServerControllerTest() {
    // The host pointers stay null until this function has run, and the tests use host without
    // checking it. Registering, loading and running the first frame therefore all happen before a
    // test body starts.
    runtime.RegisterScene("Main", [this](engine::Scene& scene) {
      hostObject = &scene.CreateObject("Host");
      host = &hostObject->AddComponent<Host>();
    });
    runtime.LoadScene("Main");
    clock.RunFrames(1);
  }

  // Starts the routine and runs frames until it has ended.
  void RunToEnd(engine::Routine routine) {
    auto handle = host->StartRoutine(std::move(routine));
    // A fatal assertion in a helper leaves only the helper, so the test body goes on to its own
    // checks. The callbacks passed in capture locals of the test by reference, which is why the
    // routine has to end before those locals go away.
    ASSERT_TRUE(RunFramesUntil(clock, [&] { return !handle.Running(); }));
  }

  // Meant for the point where a test has sent exactly one request. With none recorded it reports
  // the failure and returns a blank record, since calling back() on an empty vector is undefined.
  RecordedRequest OnlyRequest() const {
    auto requests = server.Requests();
    EXPECT_EQ(requests.size(), 1u);
    return requests.empty() ? RecordedRequest{} : requests.back();
  }

  // The order of these members matters. The clock is built from the runtime and must come after
  // it, and as destruction runs backwards, the server and the log outlive the runtime and what
  // runs in it.
  TestHttpServer server;
  LogCapture log;
  engine::Runtime runtime;
  engine::VirtualClock clock{runtime};
  engine::ScreenObject* hostObject = nullptr;
  Host* host = nullptr;
};

// What a text routine calls back with, for each answer of the server:
// the body on success only.
struct TextCase {
  const char* name;
  Reply reply;
  // One entry for each expected call: {""} means called once with an empty text, while {} means
  // not called at all.
  std::vector<std::string> callbacks;
};

std::vector<TextCase> TextCases() {
  return {
      {"200 with a body", Reply().Body("hello"), {"hello"}},
      {"200 with an empty body", Reply().Body(""), {""}},
      {"204", Reply().Status(204), {""}},
      {"404 with a text", Reply().Status(404).Body("not found"), {}},
      {"500", Reply().Status(500).Body("broken"), {}},
  };
}

TEST_F(ServerControllerTest, GetWwwLogsTheUrlAndCallsBackWithTheBodyOnSuccessOnly) {
  for (const TextCase& c : TextCases()) {
    SCOPED_TRACE(c.name);
    const std::string target = std::string("/get/") + std::to_string(server.RequestCount());
    server.Route(target, c.reply);
    log.Sink().Clear();
    std::vector<std::string> calls;
    RunToEnd(ServerController::GetText(server.Url(target),
                                       [&](std::string body) { calls.push_back(body); }));
    EXPECT_EQ(calls, c.callbacks);
    EXPECT_EQ(log.Lines(), (std::vector<std::string>{"Show Url :- " + server.Url(target)}));
    const RecordedRequest request = server.Requests().back();
    EXPECT_EQ(request.method, "GET");
    EXPECT_FALSE(request.Header("Authorization"));
    EXPECT_TRUE(request.body.empty());
  }
}

TEST_F(ServerControllerTest, GetWwwWithAuthSendsTheHeaderAndNoLogLine) {
  for (const TextCase& c : TextCases()) {
    SCOPED_TRACE(c.name);
    const std::string target = std::string("/auth/") + std::to_string(server.RequestCount());
    server.Route(target, c.reply);
    log.Sink().Clear();
    std::vector<std::string> calls;
    RunToEnd(ServerController::GetText(server.Url(target), "Bearer abc.def",
                                       [&](std::string body) { calls.push_back(body); }));
    EXPECT_EQ(calls, c.callbacks);
    EXPECT_TRUE(log.Lines().empty());
    const RecordedRequest request = server.Requests().back();
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.Header("Authorization"), "Bearer abc.def");
    EXPECT_TRUE(request.body.empty());
  }
}

TEST_F(ServerControllerTest, PostWwwSendsSevenBitAsciiAsJsonAndCallsBackOnSuccessOnly) {
  struct Case {
    std::string params;
    std::string sent;
  };
  const std::vector<Case> cases = {
      {R"({"user":"ana","pin":"1234"})", R"({"user":"ana","pin":"1234"})"},
      {"", ""},
      {"h\xC3\xA9llo", "h?llo"},    // é: one character, one '?'
      {"\xE2\x82\xAC 5", "? 5"},    // € (three bytes)
      {"\xF0\x9F\x98\x80!", "?!"},  // an emoji (four bytes)
      {"a\xFF"
       "b\xC3",
       "a?b?"},                                                // bytes that are no character at all
      {std::string("nul\0in", 6), std::string("nul\0in", 6)},  // ASCII, sent as is
  };
  server.Route("/post", Reply().Body("accepted"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sent);
    const size_t before = server.RequestCount();
    std::vector<std::string> calls;
    RunToEnd(ServerController::PostText(server.Url("/post"), c.params,
                                        [&](std::string body) { calls.push_back(body); }));
    EXPECT_EQ(calls, (std::vector<std::string>{"accepted"}));
    ASSERT_EQ(server.RequestCount(), before + 1);
    const RecordedRequest request = server.Requests().back();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.Header("Content-Type"), "application/json");
    EXPECT_EQ(request.body, c.sent);
  }

  server.Route("/refused", Reply().Status(400).Body("bad request"));
  std::vector<std::string> calls;
  RunToEnd(ServerController::PostText(server.Url("/refused"), "{}",
                                      [&](std::string body) { calls.push_back(body); }));
  EXPECT_TRUE(calls.empty());
}

TEST_F(ServerControllerTest, MakeRequestGetSendsAcceptThenAuthorizationAndAlwaysCallsBackOnce) {
  server.Route("/wallet", Reply().Body(R"({"balance":"10.00"})"));
  std::vector<Flag> calls;
  RunToEnd(ServerController::RequestGet(
      server.Url("/wallet"), "Bearer token-1",
      [&](bool ok, std::string text) { calls.emplace_back(ok, text); }));
  EXPECT_EQ(calls, (std::vector<Flag>{{true, R"({"balance":"10.00"})"}}));
  const RecordedRequest request = OnlyRequest();
  EXPECT_EQ(request.method, "GET");
  EXPECT_EQ(request.Header("accept"), "*/*");
  EXPECT_EQ(request.Header("Authorization"), "Bearer token-1");
  EXPECT_LT(request.HeaderIndex("accept"), request.HeaderIndex("Authorization"));
  EXPECT_TRUE(request.body.empty());
}

TEST_F(ServerControllerTest, FlagRoutinesReportFailuresWithTheRequestsErrorText) {
  RefusingPort refusing;
  server.Route("/500", Reply().Status(500).Body("internal"));
  server.Route("/401", Reply().Status(401).Body("who are you"));
  struct Case {
    const char* name;
    std::string url;
  };
  const std::vector<Case> cases = {
      {"500", server.Url("/500")},
      {"401", server.Url("/401")},
      {"no route, 404", server.Url("/nowhere")},
      {"unreachable host", refusing.Url("/wallet")},
  };
  std::vector<std::string> errors;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (bool post : {false, true}) {
      std::vector<Flag> calls;
      auto callback = [&](bool ok, std::string text) { calls.emplace_back(ok, text); };
      RunToEnd(post ? ServerController::RequestPost(c.url, {{"k", "v"}}, callback)
                    : ServerController::RequestGet(c.url, "token", callback));
      clock.RunFrames(3);
      ASSERT_EQ(calls.size(), 1u);
      EXPECT_FALSE(calls[0].first);
      EXPECT_FALSE(calls[0].second.empty());
      EXPECT_NE(calls[0].second, "internal");  // the error text, not the body
      errors.push_back(calls[0].second);
    }
  }
  // An error status names the code the server was told to answer; a connection failure
  // says something else (its text names the refusing port, so only the status text is
  // compared, never a bare number that a port could contain).
  const std::string status500 = "The requested URL returned error: 500";
  const std::string status401 = "The requested URL returned error: 401";
  EXPECT_EQ(errors[0], status500);
  EXPECT_EQ(errors[2], status401);
  EXPECT_EQ(errors[4], "The requested URL returned error: 404");
  EXPECT_EQ(errors[6].find("The requested URL returned error"), std::string::npos) << errors[6];
  EXPECT_NE(errors[6], errors[0]);
}

TEST_F(ServerControllerTest, MakeRequestPostSendsTheMapAsAJsonObjectOfStrings) {
  server.Route("/login", Reply().Body("welcome"));
  const std::vector<std::map<std::string, std::string>> maps = {
      {},
      {{"mobile", "5550100"}, {"otp", "0042"}},
      {{"quote\"and\\slash", "line\nbreak\ttab"}, {"unicode", "caf\xC3\xA9 \xE2\x82\xAC"}},
  };
  for (const auto& map : maps) {
    SCOPED_TRACE(map.size());
    const size_t before = server.RequestCount();
    std::vector<Flag> calls;
    RunToEnd(ServerController::RequestPost(
        server.Url("/login"), map,
        [&](bool ok, std::string text) { calls.emplace_back(ok, text); }));
    EXPECT_EQ(calls, (std::vector<Flag>{{true, "welcome"}}));
    ASSERT_EQ(server.RequestCount(), before + 1);
    const RecordedRequest request = server.Requests().back();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.Header("Content-Type"), "application/json");
    EXPECT_EQ(request.Header("Accept"), "*/*");
    EXPECT_LT(request.HeaderIndex("Content-Type"), request.HeaderIndex("Accept"));
    const auto body = nlohmann::json::parse(request.body);
    ASSERT_TRUE(body.is_object());
    using StringMap = std::map<std::string, std::string>;
    EXPECT_EQ(body.get<StringMap>(), map);
    if (map.empty()) {
      EXPECT_EQ(request.body, "{}");
    }
  }
}

TEST_F(ServerControllerTest, DownloadImageDecodesTheBodyAndCallsBackOnSuccessOnly) {
  // Two pixels in one row at four bytes each, with different alpha values, so swapped channels or
  // a dropped alpha would show.
  const std::vector<std::uint8_t> pixels = {1, 2, 3, 255, 4, 5, 6, 128};
  server.Route("/qr.png", Reply().Body(EncodePng(2, 1, pixels)));
  server.Route("/photo.jpg", Reply().Body(velmora::testing::EncodeSolidJpeg(5, 3, 9, 9, 9)));
  server.Route("/page.html", Reply().Body("<html>an error page</html>"));
  server.Route("/missing.png", Reply().Status(404).Body(EncodePng(2, 1, pixels)));

  std::vector<std::shared_ptr<RgbaImage>> images;
  auto keep = [&](std::shared_ptr<RgbaImage> image) { images.push_back(image); };
  RunToEnd(ServerController::DownloadImage(server.Url("/qr.png"), keep));
  ASSERT_EQ(images.size(), 1u);
  ASSERT_TRUE(images[0]);
  EXPECT_EQ(images[0]->width, 2);
  EXPECT_EQ(images[0]->height, 1);
  EXPECT_EQ(images[0]->pixels, pixels);
  // Has to come before the next download, because OnlyRequest expects a single request in the
  // server's record.
  EXPECT_EQ(OnlyRequest().Header("Access-Control-Allow-Origin"), "*");

  RunToEnd(ServerController::DownloadImage(server.Url("/photo.jpg"), keep));
  ASSERT_EQ(images.size(), 2u);
  EXPECT_EQ(images[1]->width, 5);
  EXPECT_EQ(images[1]->height, 3);

  // An error status (even with an image body) and a body that is no image: no call.
  RunToEnd(ServerController::DownloadImage(server.Url("/missing.png"), keep));
  RunToEnd(ServerController::DownloadImage(server.Url("/page.html"), keep));
  EXPECT_EQ(images.size(), 2u);
}

TEST_F(ServerControllerTest, IndexedDownloadImageHandsBackIndexUrlAndId) {
  server.Route("/avatar.png", Reply().Body(EncodePng(1, 1, {0, 0, 0, 255})));
  server.Route("/gone.png", Reply().Status(404));
  struct Call {
    int width;
    std::int32_t index;
    std::string url;
    std::string id;
  };
  std::vector<Call> calls;
  auto callback = [&](std::shared_ptr<RgbaImage> image, std::int32_t index, std::string url,
                      std::string id) {
    // A null image is recorded as width -1, so an unwanted call without an image shows up as a
    // failed check instead of a crash.
    calls.push_back({image ? image->width : -1, index, url, id});
  };
  RunToEnd(ServerController::DownloadImage(server.Url("/avatar.png"), 7, "player-42", callback));
  RunToEnd(ServerController::DownloadImage(server.Url("/gone.png"), 8, "player-43", callback));
  // The second download ends in a 404, so the one recorded call must be the first, carrying the
  // index, URL and id it was started with.
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].width, 1);
  EXPECT_EQ(calls[0].index, 7);
  EXPECT_EQ(calls[0].url, server.Url("/avatar.png"));
  EXPECT_EQ(calls[0].id, "player-42");
}

// A stopped routine calls nothing; the current-kind request is released with
// it, the legacy one is left to finish on its own.
TEST_F(ServerControllerTest, StoppedRoutineNeverCallsBack) {
  server.Route("/slow", Reply().Body("late").Delay(500ms));
  struct Case {
    const char* name;
    std::function<engine::Routine(int&)> make;
    size_t transfersAfterStop;
  };
  const std::string url = server.Url("/slow");
  const std::vector<Case> cases = {
      {"getWWW",
       [&](int& calls) { return ServerController::GetText(url, [&](std::string) { ++calls; }); },
       1},
      {"postWWW",
       [&](int& calls) {
         return ServerController::PostText(url, "{}", [&](std::string) { ++calls; });
       },
       1},
      {"MakeRequestGET",
       [&](int& calls) {
         return ServerController::RequestGet(url, "t", [&](bool, std::string) { ++calls; });
       },
       0},
      {"MakeRequestPOST",
       [&](int& calls) {
         return ServerController::RequestPost(url, {}, [&](bool, std::string) { ++calls; });
       },
       0},
      {"DownloadImage",
       [&](int& calls) {
         return ServerController::DownloadImage(url, [&](std::shared_ptr<RgbaImage>) { ++calls; });
       },
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WebRequestPump::Unbind();  // a fresh client: its transfers are this case's only
    int calls = 0;
    const size_t before = server.RequestCount();
    auto handle = host->StartRoutine(c.make(calls));
    ASSERT_TRUE(RunFramesUntil(clock, [&] { return server.RequestCount() > before; }));
    host->StopRoutine(handle);
    EXPECT_FALSE(handle.Running());
    EXPECT_EQ(WebRequestPump::Client().ActiveTransfers(), c.transfersAfterStop);
    // Let the late answer arrive: it must reach nobody.
    RunFramesUntil(clock, [] { return WebRequestPump::Client().ActiveTransfers() == 0; });
    clock.RunFrames(3);
    EXPECT_EQ(calls, 0);
  }
}

TEST_F(ServerControllerTest, MalformedUrlEndsTheRoutineWithAFailureAndNoCallback) {
  int calls = 0;
  const std::string bad = "not a url";
  std::vector<engine::Routine> routines;
  routines.push_back(ServerController::GetText(bad, [&](std::string) { ++calls; }));
  routines.push_back(ServerController::GetText(bad, "auth", [&](std::string) { ++calls; }));
  routines.push_back(ServerController::PostText(bad, "{}", [&](std::string) { ++calls; }));
  routines.push_back(
      ServerController::RequestGet(bad, "auth", [&](bool, std::string) { ++calls; }));
  routines.push_back(ServerController::RequestPost(bad, {}, [&](bool, std::string) { ++calls; }));
  routines.push_back(
      ServerController::DownloadImage(bad, [&](std::shared_ptr<RgbaImage>) { ++calls; }));
  routines.push_back(ServerController::DownloadImage(
      bad, 1, "id",
      [&](std::shared_ptr<RgbaImage>, std::int32_t, std::string, std::string) { ++calls; }));
  for (auto& routine : routines) {
    log.Sink().Clear();
    RunToEnd(std::move(routine));
    size_t failures = 0;
    for (const auto& line : log.Lines()) {
      if (line.starts_with("Routine ended by a failure") && line.find(bad) != std::string::npos) {
        ++failures;
      }
    }
    EXPECT_EQ(failures, 1u);
  }
  clock.RunFrames(3);
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(server.RequestCount(), 0u);
}

}  // namespace
}  // namespace velmora::backend
