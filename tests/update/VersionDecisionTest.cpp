/*
 * Checks the decision taken at the first screen: from how the versions request ended and the
 * installed version, show the update panel, go on to the splash or report a failed check. Decide
 * gets its whole input as arguments, so a table of rows covers it without a backend or a clock. A
 * row runs from a hand-made answer to the expected next step, failure text, log level, update
 * message and kept response. The tests after the table cover the content of the kept response, the
 * time-out's wording and a check that could not start.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/UpdateFixture.h"
#include "update/VersionDecision.h"

namespace velmora::update {
namespace {

using Arrival = VersionDecision::Answer::Arrival;
using Next = VersionDecision::Next;
using FailureLog = VersionDecision::FailureLog;
using velmora::testing::VersionsBody;

// Both versions appear as the texts received, not as parsed numbers: an empty package version
// leaves a gap between "to" and "version".
std::string UpdateMessage(const std::string& installed, const std::string& received) {
  return "Keep your app updated to enjoy the best experience.\n" + installed + " to " + received +
         " version.";
}

// The members are spliced in as raw JSON, so a row can give a version as a bare number or as null.
std::string Packet(const std::string& members) {
  return R"({"errorCode":0,"success":true,"message":"","responsePacket":{)" + members + "}}";
}

VersionDecision::Answer Answered(int status, std::string body) {
  return {Arrival::Answered, "", status, std::move(body)};
}
VersionDecision::Answer Failed(std::string error) {
  return {Arrival::TransferFailed, std::move(error), 0, ""};
}
// kRows copies this value, as it does the two log constants below. Within one source file such
// objects are initialised in order of definition, so they must stay above the table.
const VersionDecision::Answer kTimedOut{Arrival::TimedOut, "", 0, ""};

// What a row expects the decision to hold.
enum class Kept { Nothing, Absent, Parsed };  // what VersionManager keeps

// The failure text and its log level count only for ShowCheckFailed; in other rows they are
// fillers that the test doesn't compare.
struct Row {
  const char* name;
  VersionDecision::Answer answer;
  std::string installed;  // the application's version name
  Next next;
  std::string failure;  // ShowCheckFailed: the exact text, or its start when it ends in "..."
  FailureLog failureLog;
  Kept kept;
  std::string updateMessage;  // ShowUpdatePanel
};

const FailureLog kDebug = FailureLog::WithDebugFlag;
const FailureLog kAlways = FailureLog::Always;

// Every path through the decision: how the request ended, the backend's own
// error answers, the comparison, and the answers that are no versions
// response at all (a failed check rather than a first screen that stays for ever).
const std::vector<Row> kRows = {
    // The request itself failed: only the debug log says why.
    {"TimedOut", kTimedOut, "1.5", Next::ShowCheckFailed, "no answer within 5 seconds", kDebug,
     Kept::Nothing, ""},
    {"TransferFailed", Failed("Couldn't connect to server"), "1.5", Next::ShowCheckFailed,
     "Couldn't connect to server", kDebug, Kept::Nothing, ""},
    {"TransferFailedWithoutText", Failed(""), "1.5", Next::ShowCheckFailed, "no answer", kDebug,
     Kept::Nothing, ""},
    {"ServerError", Failed("The requested URL returned error: 500"), "1.5", Next::ShowCheckFailed,
     "The requested URL returned error: 500", kDebug, Kept::Nothing, ""},
    {"StatusBelow200", Answered(199, VersionsBody("9.0", "1.0")), "1.5", Next::ShowCheckFailed,
     "HTTP status 199", kDebug, Kept::Nothing, ""},
    {"StatusAbove299", Answered(304, VersionsBody("9.0", "1.0")), "1.5", Next::ShowCheckFailed,
     "HTTP status 304", kDebug, Kept::Nothing, ""},
    // The backend's own error answers, and no answer at all, lead on.
    {"EmptyBody", Answered(200, ""), "1.5", Next::ShowSplash, "", kAlways, Kept::Absent, ""},
    {"BlankBody", Answered(200, " \r\n"), "1.5", Next::ShowSplash, "", kAlways, Kept::Absent, ""},
    {"NullBody", Answered(200, "null"), "1.5", Next::ShowSplash, "", kAlways, Kept::Absent, ""},
    {"BackendSaysNoSuccess",
     Answered(200, R"({"errorCode":0,"success":false,"responsePacket":{"apkVersionCode":"9.0"}})"),
     "1.5", Next::ShowSplash, "", kAlways, Kept::Parsed, ""},
    {"BackendErrorCode",
     Answered(200, R"({"errorCode":7,"success":true,"responsePacket":{"apkVersionCode":"9.0"}})"),
     "1.5", Next::ShowSplash, "", kAlways, Kept::Parsed, ""},
    {"BackendErrorNeedsNoVersionNumbers",
     Answered(200, R"({"errorCode":7,"success":true,"responsePacket":{"apkVersionCode":"x"}})"),
     "not a number", Next::ShowSplash, "", kAlways, Kept::Parsed, ""},
    // The comparison, as decimal numbers.
    {"NewerPackage", Answered(200, VersionsBody("1.6", "1.0")), "1.5", Next::ShowUpdatePanel, "",
     kAlways, Kept::Parsed, UpdateMessage("1.5", "1.6")},
    {"NewerPackageOnAnother2xx", Answered(299, VersionsBody("1.6", "1.0")), "1.5",
     Next::ShowUpdatePanel, "", kAlways, Kept::Parsed, UpdateMessage("1.5", "1.6")},
    {"NewerPackageAsJsonNumber", Answered(200, Packet(R"("apkVersionCode":2)")), "1.5",
     Next::ShowUpdatePanel, "", kAlways, Kept::Parsed, UpdateMessage("1.5", "2")},
    {"SamePackage", Answered(200, VersionsBody("1.5", "1.0")), "1.5", Next::ShowSplash, "", kAlways,
     Kept::Parsed, ""},
    {"SameNumberOtherSpelling", Answered(200, VersionsBody("2", "1.0")), "2.0", Next::ShowSplash,
     "", kAlways, Kept::Parsed, ""},
    {"OlderPackage", Answered(200, VersionsBody("1.4", "1.0")), "1.5", Next::ShowSplash, "",
     kAlways, Kept::Parsed, ""},
    {"TenthsAreNotMinorVersions", Answered(200, VersionsBody("1.10", "1.0")), "1.9",
     Next::ShowSplash, "", kAlways, Kept::Parsed, ""},
    // An empty package version reads 1.0; the message shows it as received.
    {"EmptyPackageVersionReadsOnePointZero", Answered(200, VersionsBody("", "1.0")), "0.9",
     Next::ShowUpdatePanel, "", kAlways, Kept::Parsed, UpdateMessage("0.9", "")},
    {"EmptyPackageVersionOnOnePointZero", Answered(200, VersionsBody("", "1.0")), "1.0",
     Next::ShowSplash, "", kAlways, Kept::Parsed, ""},
    {"NullPackageVersionReadsOnePointZero", Answered(200, Packet(R"("apkVersionCode":null)")),
     "0.9", Next::ShowUpdatePanel, "", kAlways, Kept::Parsed, UpdateMessage("0.9", "")},
    {"NoPacketKeepsZeroZero", Answered(200, R"({"errorCode":0,"success":true})"), "0.9",
     Next::ShowSplash, "", kAlways, Kept::Parsed, ""},
    // Answers the shell cannot use: always in the log.
    {"BodyNotJson", Answered(200, "<html>maintenance</html>"), "1.5", Next::ShowCheckFailed,
     "the answer is no versions response: VersionManager.Root: not a JSON text: ...", kAlways,
     Kept::Absent, ""},
    {"BodyNotAnObject", Answered(200, "[1,2]"), "1.5", Next::ShowCheckFailed,
     "the answer is no versions response: VersionManager.Root...", kAlways, Kept::Absent, ""},
    {"NullPacketWithSuccess",
     Answered(200, R"({"errorCode":0,"success":true,"responsePacket":null})"), "1.5",
     Next::ShowCheckFailed, "the versions response has a null responsePacket", kAlways,
     Kept::Parsed, ""},
    {"PackageVersionNotANumber", Answered(200, VersionsBody("1.2.3", "1.0")), "1.5",
     Next::ShowCheckFailed, "apkVersionCode \"1.2.3\" is not a decimal number", kAlways,
     Kept::Parsed, ""},
    {"PackageVersionWithComma", Answered(200, VersionsBody("1,6", "1.0")), "1.5",
     Next::ShowCheckFailed, "apkVersionCode \"1,6\" is not a decimal number", kAlways, Kept::Parsed,
     ""},
    {"InstalledVersionNotANumber", Answered(200, VersionsBody("1.6", "1.0")), "1.5-beta",
     Next::ShowCheckFailed, "The application version name \"1.5-beta\" is not a decimal number",
     kAlways, Kept::Parsed, ""},
};

// The rows also fix the order of the checks. A backend error code leads to the splash before any
// version is read, so even "x" against "not a number" passes. In the comparison "1.10" is 1.1 and
// stays below 1.9, hence the splash. An empty package version counts as 1.0 and beats 0.9, while a
// missing packet keeps "0.0" and doesn't.
TEST(VersionDecisionTest, EachRowLeadsToItsOutcome) {
  for (const Row& row : kRows) {
    // All rows share one test body, so the trace is what names the failing row.
    SCOPED_TRACE(row.name);
    // The 5 is the time limit in seconds; it reaches the result through the text "no answer within
    // 5 seconds".
    const VersionDecision decision = VersionDecision::Decide(row.answer, row.installed, 5);
    EXPECT_EQ(decision.next, row.next);
    if (row.next == Next::ShowCheckFailed) {
      // Some texts end in details from the JSON reader, so such a row fixes just the beginning:
      // the three dots are cut off and the rest must be a prefix.
      if (row.failure.ends_with("...")) {
        const std::string start = row.failure.substr(0, row.failure.size() - 3);
        EXPECT_TRUE(decision.failure.starts_with(start)) << decision.failure;
      } else {
        EXPECT_EQ(decision.failure, row.failure);
      }
      EXPECT_EQ(decision.failureLog, row.failureLog);
    }
    // This is compared for all outcomes, so a decision that doesn't show the update panel must
    // leave the message empty.
    EXPECT_EQ(decision.updateMessage, row.updateMessage);
    // Two facts together tell the three cases apart. Nothing means not answered; Absent means
    // answered without a response, as with an empty body or one that can't be parsed; Parsed means
    // answered with a response, even if the check then failed on a version number.
    EXPECT_EQ(decision.answered, row.kept != Kept::Nothing);
    EXPECT_EQ(decision.response.has_value(), row.kept == Kept::Parsed);
  }
}

TEST(VersionDecisionTest, TheKeptResponseIsTheParsedAnswer) {
  // Package 1.4 is below the installed 1.5, so no update is due, and the response must still be
  // kept with its bundle version and both addresses.
  const auto decision = VersionDecision::Decide(
      Answered(200, VersionsBody("1.4", "2.5", "http://h/b.zip", "http://h/a.apk")), "1.5", 5);
  ASSERT_TRUE(decision.response);
  ASSERT_TRUE(decision.response->responsePacket);
  EXPECT_EQ(decision.response->responsePacket->versionCode, "2.5");
  EXPECT_EQ(decision.response->responsePacket->newZipUrl, "http://h/b.zip");
  EXPECT_EQ(decision.response->responsePacket->newApkUrl, "http://h/a.apk");
}

TEST(VersionDecisionTest, TheTimeOutIsNamedInSeconds) {
  // A limit other than the table's 5 shows that the number in the text comes from the argument.
  EXPECT_EQ(VersionDecision::Decide(kTimedOut, "1.5", 12).failure, "no answer within 12 seconds");
}

TEST(VersionDecisionTest, ACheckThatCouldNotStartIsAlwaysLogged) {
  // This is the class's own Failed, not the helper above. The helper describes a transfer that
  // ended badly and is logged with the debug flag; here no request went out, so the log entry is
  // unconditional and no answer counts as received.
  const auto decision = VersionDecision::Failed("unsupported URL");
  EXPECT_EQ(decision.next, Next::ShowCheckFailed);
  EXPECT_EQ(decision.failure, "unsupported URL");
  EXPECT_EQ(decision.failureLog, FailureLog::Always);
  EXPECT_FALSE(decision.answered);
}

}  // namespace
}  // namespace velmora::update
