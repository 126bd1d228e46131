/*
 * Feeds hand-written event sequences to a load tracker, a record of script contexts and a bridge's
 * parsers, with no browser, and compares the results with literal values. The load cases form a
 * table: each row holds a function that calls the tracker and the journal its callbacks must have
 * written. The progress and failure callbacks append to one journal, so the order between the two
 * kinds of report is checked as well as their content. The remaining tests call their subjects
 * directly and depend on the order of their own calls.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "webview/ExecutionContextOrigins.h"
#include "webview/LoadTracker.h"
#include "webview/PageBridge.h"

namespace velmora::webview {
namespace {

// Gives the first word of a progress line. "failed" comes from here, while "failure" is written by
// the other callback, so the two reports of one failed load stay distinct in the journal.
std::string KindName(LoadProgressKind kind) {
  switch (kind) {
    case LoadProgressKind::Started:
      return "started";
    case LoadProgressKind::Finished:
      return "finished";
    case LoadProgressKind::Failed:
      return "failed";
    case LoadProgressKind::Updated:
      return "updated";
  }
  // Reached only by a value outside the four kinds; without a default label, the compiler can warn
  // when a new kind has no case.
  return "?";
}

// The journal is compared whole, so an extra or repeated line fails a case just as a missing one
// does.
struct LoadCase {
  const char* name;
  std::function<void(LoadTracker&)> events;
  std::vector<std::string> journal;
};

// Event orders as the browser produces them for each kind of load.
const LoadCase kLoadCases[] = {
    {"a page that loads",
     [](LoadTracker& t) {
       t.NavigationStarted("L1", "http://127.0.0.1:8/a.html");
       t.DocumentResponse("L1", 200);
       // An empty error means the navigation was accepted, and the answer adds no journal line.
       t.NavigateAnswered("L1", "http://127.0.0.1:8/a.html", "");
       t.Committed("L1", "http://127.0.0.1:8/a.html", "");
       t.LoadEventFired("L1");
       t.LoadEventFired("L1");  // lifecycle events may be replayed
     },
     {"started http://127.0.0.1:8/a.html", "finished http://127.0.0.1:8/a.html"}},
    {"an HTTP error document, whose page still fires its load event",
     [](LoadTracker& t) {
       t.NavigationStarted("L1", "http://127.0.0.1:8/missing.html");
       // The failure line ends in "HTTP 404 404": the error text "HTTP 404", then the numeric
       // status.
       t.DocumentResponse("L1", 404);
       t.Committed("L1", "http://127.0.0.1:8/missing.html", "");
       // Must not add a "finished" line after the failure.
       t.LoadEventFired("L1");
     },
     {"started http://127.0.0.1:8/missing.html",
      "failure http://127.0.0.1:8/missing.html HTTP 404 404",
      "failed http://127.0.0.1:8/missing.html"}},
    {"an unreachable server, reported by the network and the navigate answer, then the error "
     "page",
     [](LoadTracker& t) {
       t.NavigationStarted("L1", "http://127.0.0.1:9/");
       // The same error comes again with the navigate answer, yet one failure is expected. Its
       // status is 0, as no response arrived.
       t.DocumentFailed("L1", "net::ERR_CONNECTION_REFUSED");
       t.NavigateAnswered("L1", "http://127.0.0.1:9/", "net::ERR_CONNECTION_REFUSED");
       // The committed address is the error page's own; the third argument carries the address
       // that could not be reached, which is the one reported.
       t.Committed("L1", "chrome-error://chromewebdata/", "http://127.0.0.1:9/");
       t.LoadEventFired("L1");
     },
     {"started http://127.0.0.1:9/", "failure http://127.0.0.1:9/ net::ERR_CONNECTION_REFUSED 0",
      "failed http://127.0.0.1:9/"}},
    {"a URL refused before any loader existed",
     [](LoadTracker& t) { t.NavigateAnswered("", "bad://", "Cannot navigate to invalid URL"); },
     {"started bad://", "failure bad:// Cannot navigate to invalid URL 0", "failed bad://"}},
    {"a load replaced by a newer one: the old one's abort is not the new one's failure",
     [](LoadTracker& t) {
       t.NavigationStarted("L1", "http://127.0.0.1:8/slow.html");
       t.NavigationStarted("L2", "http://127.0.0.1:8/b.html");
       // L2 is the current load by now, so this abort, L1's answer and L1's load event leave no
       // line.
       t.DocumentFailed("L1", "net::ERR_ABORTED");
       t.NavigateAnswered("L1", "http://127.0.0.1:8/slow.html", "net::ERR_ABORTED");
       t.Committed("L2", "http://127.0.0.1:8/b.html", "");
       t.LoadEventFired("L1");
       t.LoadEventFired("L2");
     },
     {"started http://127.0.0.1:8/slow.html", "started http://127.0.0.1:8/b.html",
      "finished http://127.0.0.1:8/b.html"}},
    {"a failed load whose commit arrives after a newer navigation began stays replaced",
     [](LoadTracker& t) {
       t.NavigationStarted("L1", "http://127.0.0.1:8/broken.html");
       t.DocumentResponse("L1", 500);
       t.NavigationStarted("L2", "http://127.0.0.1:8/ok.html");
       // L1 has already been reported as failed, before L2's start. Its late commit, repeated
       // response and load event must neither start it again nor disturb L2, which still finishes.
       t.Committed("L1", "http://127.0.0.1:8/broken.html", "");
       t.DocumentResponse("L1", 500);
       t.LoadEventFired("L1");
       t.Committed("L2", "http://127.0.0.1:8/ok.html", "");
       t.LoadEventFired("L2");
     },
     {"started http://127.0.0.1:8/broken.html",
      "failure http://127.0.0.1:8/broken.html HTTP 500 500",
      "failed http://127.0.0.1:8/broken.html", "started http://127.0.0.1:8/ok.html",
      "finished http://127.0.0.1:8/ok.html"}},
    {"a redirect and a same-document navigation update the URL",
     [](LoadTracker& t) {
       t.NavigationStarted("L1", "http://127.0.0.1:8/old");
       // The id stays L1, so this is an update and not a new start. The commit at the same address
       // adds no second "updated" line.
       t.Redirected("L1", "http://127.0.0.1:8/new");
       t.Committed("L1", "http://127.0.0.1:8/new", "");
       t.LoadEventFired("L1");
       // Takes no loader id and comes after the load has finished: only the URL changes, with no
       // new start or finish.
       t.NavigatedWithinDocument("http://127.0.0.1:8/new#lobby");
     },
     {"started http://127.0.0.1:8/old", "updated http://127.0.0.1:8/new",
      "finished http://127.0.0.1:8/new", "updated http://127.0.0.1:8/new#lobby"}},
    {"a document seen first at its commit (about:blank) still starts and finishes",
     [](LoadTracker& t) {
       // With no navigation announced before it, the commit itself has to produce the "started"
       // line.
       t.Committed("L7", "about:blank", "");
       t.LoadEventFired("L7");
     },
     {"started about:blank", "finished about:blank"}},
    {"the blank page loaded from a document of the shell's is told as the blank page, the next "
     "page by its own address",
     [](LoadTracker& t) {
       // Set before the navigation, so that even the "started" line says about:blank.
       t.ReportAsBlankPage("http://127.0.0.1:8/.blank");
       t.NavigationStarted("L1", "http://127.0.0.1:8/.blank");
       // The answer names about:blank while the other events name the substitute address; the
       // difference must not show as an "updated" line.
       t.NavigateAnswered("L1", "about:blank", "");
       t.Committed("L1", "http://127.0.0.1:8/.blank", "");
       t.LoadEventFired("L1");
       // Already told as about:blank, so unlike the "#lobby" case this adds no line.
       t.NavigatedWithinDocument("http://127.0.0.1:8/.blank");
       t.NavigationStarted("L2", "http://127.0.0.1:8/a.html");
       t.Committed("L2", "http://127.0.0.1:8/a.html", "");
       t.LoadEventFired("L2");
     },
     {"started about:blank", "finished about:blank", "started http://127.0.0.1:8/a.html",
      "finished http://127.0.0.1:8/a.html"}},
    {"that blank page failing is the blank page failing",
     [](LoadTracker& t) {
       t.ReportAsBlankPage("http://127.0.0.1:9/.blank");
       t.NavigationStarted("L1", "http://127.0.0.1:9/.blank");
       t.DocumentFailed("L1", "net::ERR_CONNECTION_REFUSED");
       // Here the substitute address arrives as the unreachable URL, and it too must be told as
       // about:blank.
       t.Committed("L1", "chrome-error://chromewebdata/", "http://127.0.0.1:9/.blank");
       t.LoadEventFired("L1");
     },
     {"started about:blank", "failure about:blank net::ERR_CONNECTION_REFUSED 0",
      "failed about:blank"}},
};

// Each row gets a fresh tracker and journal, which is why the rows can reuse the id L1.
TEST(LoadTrackerTest, ReportsEachLoadOnceAndFailedLoadsNeverAsFinished) {
  for (const auto& testCase : kLoadCases) {
    std::vector<std::string> journal;
    LoadTracker tracker(
        [&](const LoadProgressEvent& e) { journal.push_back(KindName(e.kind) + " " + e.url); },
        [&](const LoadFailure& f) {
          journal.push_back("failure " + f.url + " " + f.error + " " +
                            std::to_string(f.httpStatus));
        });
    testCase.events(tracker);
    // Compared as soon as the events return, so the callbacks must have run inside those calls.
    // EXPECT lets the later rows run after a mismatch, and the name tells which row failed.
    EXPECT_EQ(journal, testCase.journal) << testCase.name;
  }
}

TEST(LoadTrackerTest, UrlIsTheOneThatFailedWhileAnErrorPageIsShown) {
  // Only Url() is checked here, so both callbacks do nothing.
  LoadTracker tracker([](const LoadProgressEvent&) {}, [](const LoadFailure&) {});
  EXPECT_EQ(tracker.Url(), "");
  tracker.NavigationStarted("L1", "http://127.0.0.1:9/");
  tracker.Committed("L1", "chrome-error://chromewebdata/", "http://127.0.0.1:9/");
  EXPECT_EQ(tracker.Url(), "http://127.0.0.1:9/");
}

TEST(ExecutionContextOriginsTest, AnIdMeansWhatItsLatestCreationSaid) {
  ExecutionContextOrigins contexts;
  contexts.Created(1, "http://127.0.0.1:8000", "", true);
  // Has the same origin as context 1; only the name and the last flag differ, and the false flag
  // is what denies it a main world origin.
  contexts.Created(2, "http://127.0.0.1:8000", "velmora-shell", false);
  EXPECT_EQ(contexts.MainWorldOrigin(1), "http://127.0.0.1:8000");
  EXPECT_EQ(contexts.MainWorldOrigin(2), std::nullopt);  // an isolated world posts nothing
  EXPECT_TRUE(contexts.IsWorld(2, "velmora-shell"));
  EXPECT_FALSE(contexts.IsWorld(1, "velmora-shell"));

  // A new renderer process numbers its contexts from 1 again.
  contexts.Cleared();
  EXPECT_EQ(contexts.MainWorldOrigin(1), std::nullopt);
  contexts.Created(1, "://", "", true);
  // "null" is the origin of a known context whose origin text is unusable, as distinct from
  // nullopt, which means there is no such main world.
  EXPECT_EQ(contexts.MainWorldOrigin(1), "null");
  // Id 1 is created again without being destroyed first; the newer origin replaces the older.
  contexts.Created(1, "http://127.0.0.1:9000", "", true);
  EXPECT_EQ(contexts.MainWorldOrigin(1), "http://127.0.0.1:9000");
  contexts.Destroyed(1);
  EXPECT_EQ(contexts.MainWorldOrigin(1), std::nullopt);
}

TEST(PageBridgeTest, ShellSignalsAreExactWordsAndTheScriptsUseTheBindingNames) {
  EXPECT_EQ(PageBridge::ParseShellSignal("back"), PageBridge::ShellSignal::BackKey);
  EXPECT_EQ(PageBridge::ParseShellSignal("focus"), PageBridge::ShellSignal::Focus);
  EXPECT_EQ(PageBridge::ParseShellSignal("blur"), PageBridge::ShellSignal::Blur);
  // Matching is exact: empty text, another case, a trailing space and JSON around the word all
  // give None.
  for (const char* other : {"", "Back", "back ", "{\"type\":\"back\"}"}) {
    EXPECT_EQ(PageBridge::ParseShellSignal(other), PageBridge::ShellSignal::None) << other;
  }
  EXPECT_NE(PageBridge::PageScript().find(PageBridge::kPageBinding), std::string_view::npos);
  EXPECT_NE(PageBridge::ShellScript().find(PageBridge::kShellBinding), std::string_view::npos);
  // The page's script must not mention the shell's binding name.
  EXPECT_EQ(PageBridge::PageScript().find(PageBridge::kShellBinding), std::string_view::npos);
}

// An empty result means refusal, so "press " with nothing after it looks the same as text that is
// no press at all.
TEST(PageBridgeTest, APressNamesOneCommandOfLowerCaseLetters) {
  const std::pair<const char*, const char*> cases[] = {
      {"press ok", "ok"},
      {"press install", "install"},
      {"press ", ""},
      {"press OK", ""},
      {"press ok now", ""},
      {"pressok", ""},
      {"press ok\n", ""},
      {"back", ""},
      {"", ""},
      {" press ok", ""},
      {"press quit!", ""},
  };
  for (const auto& [payload, command] : cases) {
    EXPECT_EQ(PageBridge::ParsePress(payload), command) << payload;
  }
  // Lower-case letters alone are not enough: a command of 33 is refused for its length.
  EXPECT_EQ(PageBridge::ParsePress("press " + std::string(33, 'a')), "");
  // The two parsers do not overlap: a press is no shell signal, just as "back" above is no press.
  EXPECT_EQ(PageBridge::ParseShellSignal("press ok"), PageBridge::ShellSignal::None);
}

}  // namespace
}  // namespace velmora::webview
