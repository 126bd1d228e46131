#pragma once

#include <cstdint>
#include <string>

namespace CLI {
class App;
}

namespace velmora::app {

// `velmora-shell serve [--port N] [--host ADDR] DIR`: serves DIR exactly as
// the shell serves its data directory, so that bundle developers can preview
// content as the web view will load it. Prints the URL to open, then one
// access line per request; runs until SIGINT or SIGTERM, then stops the
// server cleanly.
class ServeCommand {
 public:
  static constexpr const char* kUsage =
      "Usage: velmora-shell serve [--port N] [--host ADDRESS] [--version] DIR";

  // Adds the subcommand to `app`.
  void Register(CLI::App& app);
  // True when the parsed command line chose this subcommand.
  bool Chosen() const;
  // Serves until a signal ends it; the process's exit status (130 after
  // SIGINT, 143 after SIGTERM, 1 when DIR cannot be read or the address
  // cannot be listened on).
  int Run();

  // The served directory as the shell names its data directory: absolute,
  // without a trailing separator (so the server's root gets exactly one).
  static std::string DataDirectoryOf(const std::string& directory);
  // Whether `host` is a loopback address ("localhost" included); only those
  // are served, as the shell serves nothing else.
  static bool IsLoopback(const std::string& host);

 private:
  CLI::App* command_ = nullptr;
  std::string directory_;
  std::string host_ = "127.0.0.1";
  std::uint16_t port_ = 0;
};

}  // namespace velmora::app
