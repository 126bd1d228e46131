#include <CLI/CLI.hpp>
#include <iostream>

#include "app/ServeCommand.h"
#include "core/BuildSettings.h"

int main(int argc, char** argv) {
  CLI::App app{"Velmora shell: keeps its web bundle current, serves it on loopback and hosts it"};
  app.set_version_flag("--version", Velmora::Extra::BuildSettings::kAppVersion);
  app.require_subcommand(0, 1);
  Velmora::Extra::ServeCommand serve;
  serve.Register(app);
  CLI11_PARSE(app, argc, argv);
  if (serve.Chosen()) return serve.Run();
  std::cout << app.help();
  return 0;
}
