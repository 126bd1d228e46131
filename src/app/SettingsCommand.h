#pragma once

#include <ostream>

#include "app/SettingOptions.h"
#include "core/ShellSettings.h"
#include "desktop/SettingsLayers.h"

namespace CLI {
class App;
}

namespace velmora::app {

// `velmora-shell settings [OPTIONS]`: prints each setting in force for `run`
// with the same options, one "key value source" line each, after the line
// that names the settings file.
class SettingsCommand {
 public:
  explicit SettingsCommand(core::ShellSettings build = core::ShellSettings::FromBuild());

  void Register(CLI::App& app);
  bool Chosen() const;
  // Reads the user's settings file and environment and prints to standard
  // output; 1 (and the reason on standard error) when a setting is refused.
  int Run();
  // The lines for `layers` with the command line applied, as Run prints them.
  void Print(desktop::SettingsLayers layers, std::ostream& out) const;

 private:
  CLI::App* command_ = nullptr;
  core::ShellSettings build_;
  SettingOptions settingOptions_;
};

}  // namespace velmora::app
