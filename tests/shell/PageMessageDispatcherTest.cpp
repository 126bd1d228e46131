#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "shell/PageMessageDispatcher.h"
#include "shell/SessionLogMask.h"
#include "support/LogCapture.h"
#include "support/PageMessageTypes.h"

namespace velmora::shell {
namespace {

using Route = PageMessageDispatcher::Route;
using DataLine = PageMessageDispatcher::DataLine;

const std::string kTrusted = "http://127.0.0.1:8080";

// A dispatcher whose handlers write what ran into a journal, with the number
// of log lines written before they ran.
class PageMessageDispatcherTest : public ::testing::Test {
 protected:
  Route Recording(const std::string& type, const std::string& name,
                  DataLine line = DataLine::AsPosted) {
    return {type,
            [this, name](const backend::MessageEnvelope& envelope) {
              ran.push_back(name + " " + envelope.message + " after " +
                            std::to_string(log.Lines().size()) + " lines");
            },
            line};
  }
  std::vector<Route> AllTypes() {
    std::vector<Route> routes;
    for (const std::string& type : velmora::testing::PageMessageTypes()) {
      routes.push_back(Recording(
          type, type, type == "UpdateObject" ? DataLine::SessionMasked : DataLine::AsPosted));
    }
    return routes;
  }
  static std::string Envelope(const std::string& type, const std::string& message = "m") {
    return nlohmann::json{{"type", type}, {"message", message}}.dump();
  }

  velmora::testing::LogCapture log;
  std::vector<std::string> ran;
};

TEST_F(PageMessageDispatcherTest, EachTypeRunsItsOwnHandlerAndATypeInAnotherCaseRunsNone) {
  const PageMessageDispatcher dispatcher(AllTypes());
  struct Row {
    std::string type;
    std::string handler;  // "" for none
  };
  std::vector<Row> rows;
  for (const std::string& type : velmora::testing::PageMessageTypes()) rows.push_back({type, type});
  for (const char* other : {"close", "Close ", " Close", "LOGOUT", "orientation_horizontal",
                            "downloadgame", "DOWNLOADGAME", "Unknown"}) {
    rows.push_back({other, ""});
  }
  for (const Row& row : rows) {
    ran.clear();
    dispatcher.Dispatch({Envelope(row.type), kTrusted}, kTrusted, false);
    const std::vector<std::string> expected =
        row.handler.empty() ? std::vector<std::string>{}
                            : std::vector<std::string>{row.handler + " m after 0 lines"};
    EXPECT_EQ(ran, expected) << row.type;
  }
}

TEST_F(PageMessageDispatcherTest, RoutesAreTestedInTheirOrderAndTheFirstMatchWins) {
  const PageMessageDispatcher dispatcher(
      {Recording("Close", "first"), Recording("Close", "second"), Recording("Logout", "third")});
  dispatcher.Dispatch({Envelope("Close"), kTrusted}, kTrusted, false);
  EXPECT_EQ(ran, std::vector<std::string>{"first m after 0 lines"});
  ASSERT_NE(dispatcher.RouteOf("Logout"), nullptr);
  EXPECT_EQ(dispatcher.RouteOf("Logout")->type, "Logout");
  EXPECT_EQ(dispatcher.RouteOf("logout"), nullptr);
}

TEST_F(PageMessageDispatcherTest, TheOriginIsCheckedBeforeTheTextIsRead) {
  const PageMessageDispatcher dispatcher(AllTypes());
  for (const std::string& origin :
       {std::string("http://evil.example"), std::string("http://127.0.0.1:1"),
        std::string("https://127.0.0.1:8080"), std::string("null"), std::string("")}) {
    log.Sink().Clear();
    dispatcher.Dispatch({Envelope("Close"), origin}, kTrusted, true);
    dispatcher.Dispatch({"not json", origin}, kTrusted, false);
    EXPECT_TRUE(ran.empty()) << origin;
    EXPECT_EQ(log.Lines(), std::vector<std::string>{"Page message from another origin dropped: " +
                                                    (origin.empty() ? "null" : origin)})
        << origin;
  }
  // The same origin written as a URL, and in another letter case, is trusted.
  log.Sink().Clear();
  dispatcher.Dispatch({Envelope("Close"), kTrusted + "/build/index.html"}, kTrusted, false);
  dispatcher.Dispatch({Envelope("Logout"), "HTTP://127.0.0.1:8080"}, kTrusted, false);
  EXPECT_EQ(ran, (std::vector<std::string>{"Close m after 0 lines", "Logout m after 0 lines"}));
}

// One dispatcher sees many messages: the answer for one origin and trusted
// origin must never stand for another pair, in any order.
TEST_F(PageMessageDispatcherTest, EachMessageIsJudgedByItsOwnOriginAndTheTrustedOneOfItsTime) {
  const PageMessageDispatcher dispatcher(AllTypes());
  const std::string moved = "http://127.0.0.1:9090";
  const struct {
    std::string origin;
    std::string trusted;
    bool runs;
  } table[] = {
      {kTrusted, kTrusted, true},        {"http://evil.example", kTrusted, false},
      {kTrusted, kTrusted, true},        {kTrusted, kTrusted, true},
      {kTrusted, moved, false},          {moved, moved, true},
      {kTrusted, kTrusted, true},        {"null", "null", false},
      {kTrusted + "/x", kTrusted, true}, {kTrusted, "null", false},
  };
  for (size_t i = 0; i < std::size(table); ++i) {
    ran.clear();
    dispatcher.Dispatch({Envelope("Close"), table[i].origin}, table[i].trusted, false);
    EXPECT_EQ(ran.size(), table[i].runs ? 1u : 0u) << "row " << i << ": " << table[i].origin;
  }
}

TEST_F(PageMessageDispatcherTest, TextWithoutAnEnvelopeOrATypeIsDroppedWithoutALine) {
  const PageMessageDispatcher dispatcher(AllTypes());
  for (const std::string& text :
       {std::string(""), std::string("Close"), std::string("[]"), std::string(R"({"type":)"),
        std::string(R"({"message":"x"})"), std::string(R"({"type":"","message":"x"})"),
        std::string(R"({"type":7})")}) {
    dispatcher.Dispatch({text, kTrusted}, kTrusted, true);
    EXPECT_TRUE(ran.empty()) << text;
  }
  EXPECT_TRUE(log.Lines().empty());
}

TEST_F(PageMessageDispatcherTest, DebugLinesComeBeforeTheHandlerWithTheSessionMasked) {
  const PageMessageDispatcher dispatcher(AllTypes());
  const std::string session = R"({"userName":"asha","secretKey":"s3cret"})";
  const std::string update = Envelope("UpdateObject", session);
  const std::string share = Envelope("SocialShare", session);
  const std::string unknown = Envelope("PageSaw", "x");
  dispatcher.Dispatch({update, kTrusted}, kTrusted, true);
  dispatcher.Dispatch({share, kTrusted}, kTrusted, true);
  dispatcher.Dispatch({unknown, kTrusted}, kTrusted, true);
  EXPECT_EQ(log.Lines(), (std::vector<std::string>{
                             "Path:- UpdateObject",
                             "Data:- " + SessionLogMask::Mask(update),
                             "Path:- SocialShare",
                             "Data:- " + share,
                             "Path:- PageSaw",
                             "Data:- " + unknown,
                         }));
  EXPECT_EQ(log.Lines()[1].find("s3cret"), std::string::npos);
  EXPECT_EQ(ran, (std::vector<std::string>{"UpdateObject " + session + " after 2 lines",
                                           "SocialShare " + session + " after 4 lines"}));
  log.Sink().Clear();
  dispatcher.Dispatch({update, kTrusted}, kTrusted, false);
  EXPECT_TRUE(log.Lines().empty());
}

TEST_F(PageMessageDispatcherTest, TheDebugLinesShowAtMostTheFirstFourKibibytesAndTheLength) {
  const PageMessageDispatcher dispatcher(AllTypes());
  const std::size_t most = PageMessageDispatcher::kEchoBytes;
  const std::size_t frame = Envelope("SocialShare", "").size();
  for (const std::size_t payloadSize : {most - frame, most - frame + 1, std::size_t{50'000}}) {
    SCOPED_TRACE(payloadSize);
    const std::string payload(payloadSize, 'y');
    const std::string text = Envelope("SocialShare", payload);
    const std::string shown = text.size() <= most ? text
                                                  : text.substr(0, most) + "... (" +
                                                        std::to_string(text.size()) + " bytes)";
    log.Sink().Clear();
    ran.clear();
    dispatcher.Dispatch({text, kTrusted}, kTrusted, true);
    EXPECT_EQ(log.Lines(), (std::vector<std::string>{"Path:- SocialShare", "Data:- " + shown}));
    EXPECT_EQ(ran, std::vector<std::string>{"SocialShare " + payload + " after 2 lines"});
  }
}

TEST_F(PageMessageDispatcherTest, ALongSessionIsMaskedWholeBeforeItsEchoIsCut) {
  const PageMessageDispatcher dispatcher(AllTypes());
  const std::string session = R"({"secretKey":"s3cret","pad":")" +
                              std::string(2 * PageMessageDispatcher::kEchoBytes, 'p') + R"("})";
  const std::string update = Envelope("UpdateObject", session);
  dispatcher.Dispatch({update, kTrusted}, kTrusted, true);
  ASSERT_EQ(log.Lines().size(), 2u);
  const std::string data = log.Lines()[1];
  EXPECT_EQ(data, "Data:- " + PageMessageDispatcher::Echo(SessionLogMask::Mask(update)));
  EXPECT_NE(data.find(SessionLogMask::kMasked), std::string::npos) << data.substr(0, 80);
  EXPECT_EQ(data.find("s3cret"), std::string::npos);
}

TEST_F(PageMessageDispatcherTest, TheEnvelopeReachesTheHandlerWhole) {
  std::vector<backend::MessageEnvelope> seen;
  const PageMessageDispatcher dispatcher(
      {{"SocialShare",
        [&](const backend::MessageEnvelope& envelope) { seen.push_back(envelope); }}});
  dispatcher.Dispatch(
      {R"({"type":"SocialShare","message":"m","title":"t","subject":"s","extra":1})", kTrusted},
      kTrusted, false);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].ToJson(), R"({"type":"SocialShare","message":"m","title":"t","subject":"s"})");
}

TEST_F(PageMessageDispatcherTest, AHandlersFailureLeavesTheDispatcherForTheCallerToReport) {
  const PageMessageDispatcher dispatcher(
      {{"Close", [](const backend::MessageEnvelope&) { throw std::runtime_error("device gone"); }},
       Recording("Logout", "Logout")});
  EXPECT_THROW(dispatcher.Dispatch({Envelope("Close"), kTrusted}, kTrusted, false),
               std::runtime_error);
  dispatcher.Dispatch({Envelope("Logout"), kTrusted}, kTrusted, false);
  EXPECT_EQ(ran, std::vector<std::string>{"Logout m after 0 lines"});
}

}  // namespace
}  // namespace velmora::shell
