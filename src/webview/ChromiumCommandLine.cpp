#include "webview/ChromiumCommandLine.h"

#include <unistd.h>

#include <cstdlib>

namespace velmora::webview {

namespace {

bool IsSet(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

}  // namespace

ChromiumCommandLine::Environment ChromiumCommandLine::CurrentEnvironment() {
  return Environment{::geteuid() == 0, IsSet("DISPLAY") || IsSet("WAYLAND_DISPLAY")};
}

bool ChromiumCommandLine::IsHeadless(WindowMode mode, const Environment& environment) {
  switch (mode) {
    case WindowMode::Headless:
      return true;
    case WindowMode::Windowed:
      return false;
    case WindowMode::Automatic:
      break;
  }
  return !environment.hasDisplay;
}

std::vector<std::string> ChromiumCommandLine::Build(const ChromiumWebViewOptions& options,
                                                    const Environment& environment) {
  std::vector<std::string> args = {
      options.executable.string(),
      "--remote-debugging-pipe",
      "--user-data-dir=" + options.userDataDirectory.string(),
      "--no-first-run",
      "--no-default-browser-check",
      "--disable-quic",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
      // A failed page stays failed: the shell decides about retries.
      "--disable-auto-reload",
      "--log-level=3",
  };
  if (environment.runningAsRoot) args.emplace_back("--no-sandbox");
  const Viewport& view = options.viewport;
  if (IsHeadless(options.windowMode, environment)) {
    args.emplace_back("--headless");
    args.emplace_back("--disable-gpu");
    args.emplace_back("--window-size=" + std::to_string(view.width) + "," +
                      std::to_string(view.height));
    args.insert(args.end(), options.extraArguments.begin(), options.extraArguments.end());
    args.emplace_back("about:blank");
  } else {
    args.emplace_back("--window-size=" + std::to_string(view.width) + "," +
                      std::to_string(view.height));
    args.insert(args.end(), options.extraArguments.begin(), options.extraArguments.end());
    // An application window without tabs or address bar (the browser opens an
    // ordinary window for --app=about:blank, so an empty document is given);
    // the first page is loaded only once the bridge is installed.
    args.emplace_back(std::string("--app=") + ChromiumCommandLine::kEmptyAppDocument);
  }
  return args;
}

}  // namespace velmora::webview
