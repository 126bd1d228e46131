#pragma once

#include <string>
#include <vector>

#include "webview/ChromiumWebViewOptions.h"

namespace velmora::webview {

// The browser's argument vector (argv[0] first), built from the options and
// the facts of the environment it is started in. The browser is driven over
// the pipe on fds 3 and 4 only: no debugging port is ever opened.
class ChromiumCommandLine {
 public:
  struct Environment {
    bool runningAsRoot = false;  // the browser's sandbox refuses to start as root
    bool hasDisplay = false;     // DISPLAY or WAYLAND_DISPLAY is set
  };

  // The document a windowed browser opens with (an application window needs
  // one); the shell's first page is loaded over it once the bridge is in.
  static constexpr const char* kEmptyAppDocument = "data:text/html,<title></title>";

  // The environment of this process.
  static Environment CurrentEnvironment();
  // Whether `mode` ends up headless in `environment`.
  static bool IsHeadless(WindowMode mode, const Environment& environment);

  static std::vector<std::string> Build(const ChromiumWebViewOptions& options,
                                        const Environment& environment);
};

}  // namespace velmora::webview
