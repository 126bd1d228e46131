#pragma once

#include <string>

#include "app/SettingOptions.h"
#include "core/ShellSettings.h"
#include "desktop/SettingsLayers.h"
#include "desktop/ShellOptions.h"

namespace CLI {
class App;
}

namespace velmora::app {

// `velmora-shell [run]`: the shell itself. The options' defaults are the
// build settings, so a build runs as configured unless told otherwise.
class RunCommand {
 public:
  explicit RunCommand(core::ShellSettings build = core::ShellSettings::FromBuild());

  void Register(CLI::App& app);
  bool Chosen() const;
  // The parsed options: the command line laid over the settings layers
  // (the build's, and once Run has read them, the user's file and environment).
  desktop::ShellOptions Options() const;
  // Reads the user's settings file and environment, then runs the shell; the
  // process's exit status (1 when a setting is refused).
  int Run();

  // Inserts "run" into argv when no subcommand is named, so that
  // `velmora-shell --data-dir D` runs the shell. `subcommands` are the names
  // that select another command; the help and version flags are left alone.
  static std::vector<std::string> WithDefaultSubcommand(
      int argc, const char* const* argv, const std::vector<std::string>& subcommands);

 private:
  CLI::App* command_ = nullptr;
  core::ShellSettings build_;
  desktop::SettingsLayers layers_;
  SettingOptions settingOptions_;
  desktop::ShellOptions options_;
  std::string dataDirectory_;
  std::string screenshot_;
};

}  // namespace velmora::app
