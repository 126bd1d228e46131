#pragma once

#include <string>

namespace CLI {
class App;
}

namespace Velmora::Extra {

// `velmora-shell serve DIR`: serves DIR exactly as the shell serves its data
// directory, so that bundle developers can preview content as the web view
// will load it. Runs until SIGINT or SIGTERM, then stops the server cleanly.
class ServeCommand {
 public:
  // Adds the subcommand to `app`.
  void Register(CLI::App& app);
  // True when the parsed command line chose this subcommand.
  bool Chosen() const;
  // Serves until a signal ends it; the process's exit status.
  int Run();

  // The served directory as the shell names its data directory: absolute,
  // without a trailing separator (so the server's root gets exactly one).
  static std::string DataDirectoryOf(const std::string& directory);

 private:
  CLI::App* command_ = nullptr;
  std::string directory_;
};

}  // namespace Velmora::Extra
