// The page bridge in the real browser: which documents get it.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "webview/ChromiumWebViewFixture.h"

namespace velmora::webview {
namespace {

// A frame that tells its parent what it sees of the bridge.
std::string ReportingFrame(const std::string& name) {
  return "<!doctype html><script>parent.postMessage('" + name +
         " ' + typeof window.velmora + ' ' + typeof __velmoraPost, '*')</script>";
}

TEST_F(ChromiumWebViewTest, OnlyTheTopFrameOfTheShellsOwnOriginHasTheBridge) {
  // The top frame passes on what its frames report.
  server.Route("/top.html",
               Html("<!doctype html><html><head><script>"
                    "addEventListener('message', (event) => velmora.postMessage(event.data));"
                    "velmora.postMessage('top ' + typeof __velmoraPost);"
                    "</script></head><body>"
                    "<iframe src='/same.html'></iframe>"
                    "<iframe src='" +
                    otherServer.Url("/cross.html") +
                    "'></iframe>"
                    "<iframe srcdoc=\"" +
                    ReportingFrame("srcdoc") + "\"></iframe></body></html>"));
  server.Route("/same.html", Html(ReportingFrame("same")));
  otherServer.Route("/cross.html", Html(ReportingFrame("cross")));
  const std::string kLooks =
      "console.log(document.title + ' ' + typeof window.velmora + ' ' + "
      "typeof __velmoraPost); try { velmora.postMessage('leaked') } "
      "catch (error) {}";
  otherServer.Route("/foreign.html", Html("<title>foreign</title><script>" + kLooks + "</script>"));
  ChromiumWebView& view = Start(server.Url("/top.html"));
  const std::string top = "message " + Origin(server) + " ";
  for (const char* line : {"top undefined", "same undefined undefined", "cross undefined undefined",
                           "srcdoc undefined undefined"}) {
    ASSERT_TRUE(UntilJournalHas(top + line)) << line << ::testing::PrintToString(journal);
  }

  // A top frame of another origin, or of an opaque one, has none either.
  view.Page()->ConsoleMessageLogged.Subscribe(
      [this](const ConsoleMessage& m) { journal.push_back("console " + m.text); });
  view.Page()->LoadUrl(otherServer.Url("/foreign.html"));
  ASSERT_TRUE(UntilJournalHas("console foreign undefined undefined"))
      << ::testing::PrintToString(journal);
  view.Page()->LoadUrl("data:text/html,<title>opaque</title><script>" + kLooks + "</script>");
  ASSERT_TRUE(UntilJournalHas("console opaque undefined undefined"))
      << ::testing::PrintToString(journal);
  // The shell's own page has it again.
  view.Page()->LoadUrl(server.Url("/top.html"));
  ASSERT_TRUE(Until(
      [&] { return std::count(journal.begin(), journal.end(), top + "top undefined") == 2; }));
  for (const std::string& line : journal) {
    EXPECT_FALSE(line.starts_with("message ") && line.find("leaked") != std::string::npos) << line;
  }
}

}  // namespace
}  // namespace velmora::webview
