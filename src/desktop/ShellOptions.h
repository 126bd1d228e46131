#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "core/ShellSettings.h"

namespace velmora::engine {
class Runtime;
}

namespace velmora::desktop {

// Everything `velmora-shell run` is told: the build settings as the command
// line left them and the desktop's own choices. The defaults are the build's.
struct ShellOptions {
  // The persistent data directory; "" = DataDirectory::Default().
  std::filesystem::path dataDirectory;
  // Environment, hosts, switches, attribution identifiers, version name.
  core::ShellSettings settings = core::ShellSettings::FromBuild();
  std::string deepLink;  // the link the app was started by; "" = none
  bool headless = false;
  std::string browser;  // "" = chromium on $PATH
  // A PNG of the page after every finished page load; "" = none.
  std::filesystem::path screenshot;

  // --- for callers that embed the shell (the demo) ---
  // Runs on the main thread once the runtime exists, before the first scene
  // loads; a demo can start its backend or add surviving objects here.
  std::function<void(velmora::engine::Runtime&)> beforeFirstScene;
  // Runs on the main thread after the last frame, while the runtime still
  // exists; whatever the caller posts to the runtime must stop here.
  std::function<void(velmora::engine::Runtime&)> afterLastFrame;
};

}  // namespace velmora::desktop
