/*
 * Stacks the layers in order, the build's settings, then the user's, then the command line, and
 * prints the outcome as a table. Run does the reading and stops at a refusal; Print takes the
 * layers by value and lays the options on them itself.
 */
#include "app/SettingsCommand.h"

#include <CLI/CLI.hpp>
#include <filesystem>
#include <iomanip>
#include <iostream>

namespace velmora::app {

namespace {

// Columns wide enough for every key and for the usual values.
constexpr int kKeyColumn = 16;
constexpr int kValueColumn = 20;

}  // namespace

SettingsCommand::SettingsCommand(core::ShellSettings build) : build_(std::move(build)) {}

void SettingsCommand::Register(CLI::App& app) {
  command_ = app.add_subcommand("settings",
                                "Print the settings in force for run and where each came from");
  settingOptions_.Register(*command_, build_);
}

bool SettingsCommand::Chosen() const { return command_ != nullptr && command_->parsed(); }

int SettingsCommand::Run() {
  desktop::SettingsLayers layers(build_);
  if (auto loaded = layers.ApplyUserLayers(); !loaded) {
    std::cerr << "velmora-shell: " << loaded.Message() << std::endl;
    return 1;
  }
  Print(std::move(layers), std::cout);
  return 0;
}

void SettingsCommand::Print(desktop::SettingsLayers layers, std::ostream& out) const {
  settingOptions_.ApplyTo(layers);
  const auto file = desktop::SettingsLayers::DefaultFile();
  // With an error code, exists returns false instead of throwing, so a file that cannot be
  // examined is also shown as not found.
  std::error_code error;
  out << "Settings file: " << (file.empty() ? "none (no config folder)" : file.string())
      << (!file.empty() && !std::filesystem::exists(file, error) ? " (not found)" : "") << "\n";
  for (const auto& line : layers.InForce()) {
    // Padding never truncates: a longer value pushes the source to the right. The width holds for
    // one item only, so each column sets its own.
    out << std::left << std::setw(kKeyColumn) << line.key << " " << std::setw(kValueColumn)
        << line.value << " " << desktop::SettingsLayers::SourceName(line.source);
    if (!line.origin.empty()) out << " (" << line.origin << ")";
    out << "\n";
  }
  out.flush();
}

}  // namespace velmora::app
