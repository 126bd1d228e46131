#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "desktop/ShellOptions.h"

namespace velmora::desktop {

// The shell as a desktop program: checks that it can start (a usable data
// directory that no other shell holds, a browser), installs the user's
// locale, the desktop device and the terminal presenter, registers the two
// scenes, loads "Splash" and runs frames in real time until the shell quits
// or SIGINT/SIGTERM arrives; then everything is taken down in order
// (browser, server, transfers, control socket) before it returns.
//
// A failure to start is one line on standard error naming the fix, and
// exit status 1. Checks it runs on the main thread; one Run at a time per process.
class ShellApplication {
 public:
  // The process's exit status: 0 after a quit, 130 after SIGINT and 143
  // after SIGTERM (once taken down cleanly), 1 when the shell could not
  // start or its browser ended.
  int Run(const ShellOptions& options);

  // The browser to drive: `requested` when it is an executable (a path or a
  // name on $PATH), else chromium or chromium-browser on $PATH.
  static std::optional<std::filesystem::path> FindBrowser(const std::string& requested);

  // The user's locale for texts in the current culture (dates, times),
  // with the classic numeric formats kept for parsing and formatting numbers.
  // Returns the locale's name, or "" when the user's locale is unusable.
  static std::string InstallUserLocale();
};

}  // namespace velmora::desktop
