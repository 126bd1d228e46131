#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/ShellSettings.h"
#include "engine/Result.h"

namespace velmora::desktop {

// Where a setting in force came from, weakest first.
enum class SettingSource { Build, File, Environment, CommandLine };

// The settings a user may change without rebuilding (environment, backend
// hosts, debug, window size, the development page server), laid over the
// build's: each layer applied later wins, so callers apply the settings file,
// then the environment, then the command line. Every key is optional; an
// unknown key or a bad value is refused naming it, and leaves the settings as
// they were before the layer. Main thread; no state outside the object.
class SettingsLayers {
 public:
  struct InForceLine {
    std::string key;
    std::string value;
    SettingSource source;
    std::string origin;  // the file's path or the variable's name; "" otherwise
  };

  explicit SettingsLayers(core::ShellSettings build);

  // The JSON object of the settings file `path`; a missing file is no layer.
  engine::Result ApplyFile(const std::filesystem::path& path);
  engine::Result ApplyFileText(std::string_view text, const std::string& shownPath);
  // The VELMORA_* variables `lookup` answers (null = not set).
  engine::Result ApplyEnvironment(const std::function<const char*(const char*)>& lookup);
  // One command-line value of `key` (a key of the settings file).
  engine::Result ApplyCommandLine(std::string_view key, const std::string& value);
  // The user's layers in their order: DefaultFile(), then the process's environment.
  engine::Result ApplyUserLayers();

  const core::ShellSettings& Settings() const { return settings_; }
  // Every key with its value in force and where it came from, in a fixed order.
  std::vector<InForceLine> InForce() const;

  // $XDG_CONFIG_HOME/velmora-shell/settings.json, or ~/.config/... without
  // it; "" (no file) when neither is an absolute path.
  static std::filesystem::path DefaultFile();
  static const char* SourceName(SettingSource source);
  // The keys of the settings file, in the order InForce lists them.
  static std::vector<std::string> Keys();

 private:
  struct Origin {
    SettingSource source = SettingSource::Build;
    std::string where;
  };
  engine::Result Set(std::string_view key, const std::string& value, const Origin& origin);

  core::ShellSettings settings_;
  std::vector<Origin> origins_;  // one per key, in Keys() order
};

}  // namespace velmora::desktop
