/*
 * Checks the argument list built for starting the browser, from the options and from two facts
 * about the surroundings: whether it runs as root and whether there is a display. The first
 * argument is the executable and the last is the start page, so both positions are tested as well
 * as the switches between them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "webview/ChromiumCommandLine.h"

namespace velmora::webview {
namespace {

// Matches a whole argument, so a switch with a value must be given together with that value.
bool Has(const std::vector<std::string>& args, const std::string& arg) {
  return std::find(args.begin(), args.end(), arg) != args.end();
}

bool HasPrefix(const std::vector<std::string>& args, const std::string& prefix) {
  return std::any_of(args.begin(), args.end(),
                     [&](const std::string& a) { return a.rfind(prefix, 0) == 0; });
}

TEST(ChromiumCommandLineTest, PipeOnlyProfileOfTheShellAndNoSandboxOnlyAsRoot) {
  ChromiumWebViewOptions options;
  options.executable = "/opt/browser/chromium";
  options.userDataDirectory = "/data/profile";
  options.windowMode = WindowMode::Headless;
  for (bool root : {false, true}) {
    // The environment is given as root first, then display.
    const auto args = ChromiumCommandLine::Build(options, {root, false});
    EXPECT_EQ(args.front(), "/opt/browser/chromium");
    EXPECT_TRUE(Has(args, "--remote-debugging-pipe"));
    // A port switch would carry a value after "=", so it is searched for by its beginning.
    EXPECT_FALSE(HasPrefix(args, "--remote-debugging-port"));
    EXPECT_TRUE(Has(args, "--user-data-dir=/data/profile"));
    // The switch must be present as root and absent otherwise; comparing with `root` covers both
    // passes.
    EXPECT_EQ(Has(args, "--no-sandbox"), root);
    EXPECT_TRUE(Has(args, "--disable-quic"));
    EXPECT_TRUE(Has(args, "--disable-background-networking"));
    EXPECT_TRUE(Has(args, "--disable-component-update"));
    EXPECT_TRUE(Has(args, "--disable-sync"));
    EXPECT_TRUE(Has(args, "--no-first-run"));
  }
}

TEST(ChromiumCommandLineTest, WindowedWithADisplayUnlessHeadlessIsAskedFor) {
  struct Case {
    WindowMode mode;
    bool hasDisplay;
    bool headless;
  };
  // The display decides in Automatic mode alone: Headless stays headless with a display, and
  // Windowed stays windowed without one.
  const Case cases[] = {
      {WindowMode::Automatic, false, true},
      {WindowMode::Automatic, true, false},
      {WindowMode::Headless, true, true},
      {WindowMode::Windowed, false, false},
  };
  for (const auto& c : cases) {
    ChromiumWebViewOptions options;
    options.userDataDirectory = "/data/profile";
    options.windowMode = c.mode;
    options.viewport = Viewport{412, 915};
    const ChromiumCommandLine::Environment environment{false, c.hasDisplay};
    EXPECT_EQ(ChromiumCommandLine::IsHeadless(c.mode, environment), c.headless);
    const auto args = ChromiumCommandLine::Build(options, environment);
    EXPECT_EQ(Has(args, "--headless"), c.headless);
    // The first page is loaded only once the bridge is installed.
    EXPECT_EQ(args.back(), c.headless ? "about:blank" : "--app=data:text/html,<title></title>");
    EXPECT_TRUE(Has(args, "--window-size=412,915"));
  }
}

}  // namespace
}  // namespace velmora::webview
