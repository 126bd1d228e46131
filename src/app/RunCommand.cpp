/*
 * Builds the shell's options from layered settings and the command line, then runs the application
 * with them. WithDefaultSubcommand prepares the arguments before the parse, Register binds the
 * members the parse fills, and Run loads the user layers before Options puts the command-line
 * settings on top.
 */
#include "app/RunCommand.h"

#include <CLI/CLI.hpp>
#include <iostream>
#include <regex>

#include "desktop/DataDirectory.h"
#include "desktop/ShellApplication.h"

namespace velmora::app {

namespace {

// An empty return accepts the value: "12" and "1.0" pass, while "1.", ".5" and "1.0.0" are
// refused.
const CLI::Validator kVersionName(
    [](std::string& value) -> std::string {
      static const std::regex decimal("^[0-9]+(\\.[0-9]+)?$");
      if (std::regex_match(value, decimal)) return "";
      return "a decimal version such as 1.0 is needed, not '" + value + "'";
    },
    "");

}  // namespace

// The parameter has been moved from by the time layers_ is built, so layers_ and options_ both
// read the member build_.
RunCommand::RunCommand(core::ShellSettings build) : build_(std::move(build)), layers_(build_) {
  options_.settings = build_;
}

void RunCommand::Register(CLI::App& app) {
  command_ = app.add_subcommand(
      "run", "Run the shell (the default): update, serve and show the web bundle");
  command_
      ->add_option("--data-dir", dataDirectory_,
                   "The persistent data directory (default $XDG_DATA_HOME/velmora-shell "
                   "or ~/.local/share/velmora-shell)")
      ->type_name("DIR");
  settingOptions_.Register(*command_, build_);
  // default_str only sets the text shown in help; the value used when the option is absent was set
  // by the constructor.
  command_
      ->add_option("--app-version", options_.settings.appVersion, "The application version name")
      ->type_name("X")
      ->check(kVersionName)
      ->default_str(build_.appVersion);
  command_->add_option("--deep-link", options_.deepLink, "The app was started by this link")
      ->type_name("URL");
  command_->add_flag("--headless", options_.headless, "Run the browser without a window");
  command_
      ->add_option("--browser", options_.browser,
                   "The Chromium executable (default chromium on PATH)")
      ->type_name("PATH");
  command_
      ->add_option("--screenshot", screenshot_,
                   "Write a PNG of the page to FILE each time a page load finishes")
      ->type_name("FILE");
}

bool RunCommand::Chosen() const { return command_ != nullptr && command_->parsed(); }

// Works on copies, so repeated calls do not pile up changes. Assigning the layered settings
// replaces the whole struct, so the version bound to --app-version has to be put back afterwards.
desktop::ShellOptions RunCommand::Options() const {
  desktop::ShellOptions options = options_;
  desktop::SettingsLayers layers = layers_;
  settingOptions_.ApplyTo(layers);
  options.settings = layers.Settings();
  options.settings.appVersion = options_.settings.appVersion;
  options.dataDirectory = dataDirectory_;
  options.screenshot = screenshot_;
  return options;
}

int RunCommand::Run() {
  // Must precede Options(), which copies layers_ as it stands at that moment.
  if (auto loaded = layers_.ApplyUserLayers(); !loaded) {
    std::cerr << "velmora-shell: " << loaded.Message() << std::endl;
    return 1;
  }
  desktop::DataDirectory::KeepCreationsPrivate();
  return desktop::ShellApplication().Run(Options());
}

std::vector<std::string> RunCommand::WithDefaultSubcommand(
    int argc, const char* const* argv, const std::vector<std::string>& subcommands) {
  std::vector<std::string> args(argv, argv + argc);
  if (args.size() >= 2) {
    const std::string& first = args[1];
    if (first == "run" || first == "-h" || first == "--help" || first == "--version") return args;
    for (const auto& name : subcommands) {
      if (first == name) return args;
    }
    // Anything else that is not an option is an unknown command for CLI11 to refuse.
    if (first.empty() || first[0] != '-') return args;
  }
  // The program name stays first: "velmora-shell --headless" becomes "velmora-shell run
  // --headless", and a bare "velmora-shell" also gains "run". With no arguments at all, "run" goes
  // in at the front.
  args.insert(args.begin() + (args.empty() ? 0 : 1), "run");
  return args;
}

}  // namespace velmora::app
