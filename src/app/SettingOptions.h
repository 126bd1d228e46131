#pragma once

#include <string>

#include "core/ShellSettings.h"
#include "desktop/SettingsLayers.h"

namespace CLI {
class App;
class Option;
}  // namespace CLI

namespace velmora::app {

// The command-line options of the settings a user may change without
// rebuilding (--environment, --host, --debug, --window-size), shared by `run`
// and `settings`; they are the last and strongest layer.
class SettingOptions {
 public:
  // Adds the options to `command`, showing `defaults` as their defaults.
  void Register(CLI::App& command, const core::ShellSettings& defaults);
  // Lays the options given on `layers`: the host goes to the environment in
  // force once the environment option is applied.
  void ApplyTo(desktop::SettingsLayers& layers) const;

 private:
  std::string environment_;
  std::string host_;
  std::string windowSize_;
  bool debug_ = false;
  CLI::Option* environmentOption_ = nullptr;
  CLI::Option* debugOption_ = nullptr;
};

}  // namespace velmora::app
