#include <CLI/CLI.hpp>
#include <algorithm>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "app/OpenLinkCommand.h"
#include "app/PackCommand.h"
#include "app/PlainHelpFormatter.h"
#include "app/RunCommand.h"
#include "app/ServeCommand.h"
#include "app/SettingsCommand.h"
#include "core/BuildSettings.h"
#include "demo/DemoCommand.h"

namespace {

// What a command-line tool does with a command line it cannot use: the
// reason and the usage line on standard error, and status 2.
constexpr int kUsageStatus = 2;
constexpr const char* kProgramName = "velmora-shell";
constexpr const char* kUsage =
    "Usage: velmora-shell [--help] [--version] [run [OPTIONS] | demo [OPTIONS] | serve ... | "
    "open-link URL [--data-dir DIR] | settings [OPTIONS]]";

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"Velmora shell: keeps its web bundle current, serves it on loopback and hosts it",
               kProgramName};
  app.require_subcommand(0, 1);
  // Before the subcommands exist, so that they inherit it.
  app.formatter(std::make_shared<velmora::app::PlainHelpFormatter>());
  velmora::app::RunCommand run;
  run.Register(app);
  velmora::app::ServeCommand serve;
  serve.Register(app);
  velmora::app::OpenLinkCommand openLink;
  openLink.Register(app);
  velmora::app::SettingsCommand settings;
  settings.Register(app);
  velmora::app::PackCommand pack;
  pack.Register(app);
  velmora::demo::DemoCommand demo;
  demo.Register(app);
  // Every command answers --version alike, with the program's name.
  const std::string version =
      std::string(kProgramName) + " " + velmora::core::BuildSettings::kAppVersion;
  app.set_version_flag("--version", version);
  for (CLI::App* command : app.get_subcommands([](CLI::App*) { return true; })) {
    command->set_version_flag("--version", version);
  }
  // Set after the subcommands exist, so they do not inherit it.
  app.footer([&app] {
    return "Without a command, velmora-shell runs the shell:\n\n" +
           app.get_subcommand("run")->help();
  });

  // `velmora-shell --data-dir D` means `velmora-shell run --data-dir D`.
  auto args = velmora::app::RunCommand::WithDefaultSubcommand(
      argc, argv, {"serve", "open-link", "demo", "settings", "pack"});
  const bool serving = args.size() > 1 && args[1] == "serve";
  const bool packing = args.size() > 1 && args[1] == "pack";
  std::reverse(args.begin(), args.end());
  args.pop_back();  // the program's name
  try {
    app.parse(args);
  } catch (const CLI::Success& done) {
    return app.exit(done);  // --help and --version
  } catch (const CLI::ParseError& error) {
    std::cerr << "velmora-shell: " << error.what() << "\n"
              << (serving   ? velmora::app::ServeCommand::kUsage
                  : packing ? velmora::app::PackCommand::kUsage
                            : kUsage)
              << "\n";
    return kUsageStatus;
  }
  if (serve.Chosen()) return serve.Run();
  if (openLink.Chosen()) return openLink.Run();
  if (settings.Chosen()) return settings.Run();
  if (pack.Chosen()) return pack.Run();
  if (demo.Chosen()) return demo.Run();
  if (run.Chosen()) return run.Run();
  std::cout << app.help();
  return 0;
}
