#pragma once

#include <string>

namespace velmora::core {

// The build settings of the shell (backend hosts, switches, attribution
// identifiers, version name), initialised from the generated BuildSettings.h
// and overridable by the executable's command line for development. Read on
// the main thread; changed only before the first scene loads.
struct ShellSettings {
  std::string environment;  // "DevLocal", "DevLive", "Staging" or "Production"
  std::string devLocalHost;
  std::string devLiveHost;
  std::string stagingHost;
  std::string productionHost;
  std::string devPageHost;
  bool isDebug = false;
  bool loadIsDirect = false;
  std::string attributionDevKey;  // a secret: never logged
  std::string attributionAppId;
  std::string appVersion;
  // The window (and headless viewport) in CSS pixels, a phone held upright.
  int windowWidth = 360;
  int windowHeight = 640;

  static ShellSettings& Current();
  // The settings as the build made them.
  static ShellSettings FromBuild();
};

}  // namespace velmora::core
