#include <CLI/CLI.hpp>
#include <algorithm>
#include <iostream>
#include <string_view>

#include "app/ServeCommand.h"
#include "core/BuildSettings.h"

namespace {

// What a command-line tool does with a command line it cannot use: the
// reason and the usage line on standard error, and status 2.
constexpr int kUsageStatus = 2;
constexpr const char* kUsage = "Usage: velmora-shell [--help] [--version] [serve ...]";

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"Velmora shell: keeps its web bundle current, serves it on loopback and hosts it"};
  app.set_version_flag("--version", Velmora::Extra::BuildSettings::kAppVersion);
  app.require_subcommand(0, 1);
  Velmora::Extra::ServeCommand serve;
  serve.Register(app);
  try {
    app.parse(argc, argv);
  } catch (const CLI::Success& done) {
    return app.exit(done);  // --help and --version
  } catch (const CLI::ParseError& error) {
    const bool serving = std::find(argv + 1, argv + argc, std::string_view("serve")) != argv + argc;
    std::cerr << "velmora-shell: " << error.what() << "\n"
              << (serving ? Velmora::Extra::ServeCommand::kUsage : kUsage) << "\n";
    return kUsageStatus;
  }
  if (serve.Chosen()) return serve.Run();
  std::cout << app.help();
  return 0;
}
