/*
 * Turns command-line text into setting changes in two stages. While parsing, validators refuse a
 * bad value with a message; afterwards ApplyTo lays the options that were given on a
 * SettingsLayers by key. An option that was not given leaves the layers as they were.
 */
#include "app/SettingOptions.h"

#include <CLI/CLI.hpp>
#include <regex>

namespace velmora::app {

namespace {

const CLI::Validator kHostName(
    [](std::string& value) -> std::string {
      static const std::regex plain("^[A-Za-z0-9.-]+$");
      if (std::regex_match(value, plain)) return "";
      return "a plain host name or IPv4 address (no scheme, port or path) is needed, not '" +
             value + "'";
    },
    "");

// "WIDTHxHEIGHT" split in two; false when it is not that form.
bool SplitSize(const std::string& value, std::string& width, std::string& height) {
  // Both sides must be one to five digits: "360x640" gives "360" and "640", while "360x" fails,
  // and so does the empty string left when --window-size is absent.
  static const std::regex size("^([0-9]{1,5})x([0-9]{1,5})$");
  std::smatch parts;
  if (!std::regex_match(value, parts, size)) return false;
  width = parts[1];
  height = parts[2];
  return true;
}

const CLI::Validator kWindowSize(
    [](std::string& value) -> std::string {
      std::string width;
      std::string height;
      // A scratch set of layers tries both sides, so the range applied is the layers' own and the
      // real layers stay untouched.
      desktop::SettingsLayers check(core::ShellSettings::FromBuild());
      if (SplitSize(value, width, height) && check.ApplyCommandLine("windowWidth", width) &&
          check.ApplyCommandLine("windowHeight", height)) {
        return "";
      }
      return "a size such as 360x640 (each side from 200 to 7680) is needed, not '" + value + "'";
    },
    "");

// A name not tested here, DevLocal included, falls to the last key.
std::string HostKeyOf(const std::string& environment) {
  if (environment == "DevLive") return "devLiveHost";
  if (environment == "Staging") return "stagingHost";
  if (environment == "Production") return "productionHost";
  return "devLocalHost";
}

}  // namespace

void SettingOptions::Register(CLI::App& command, const core::ShellSettings& defaults) {
  environmentOption_ =
      command
          .add_option("--environment", environment_,
                      "The backend environment: DevLocal, DevLive, Staging or Production")
          ->type_name("NAME")
          ->check(CLI::IsMember({"DevLocal", "DevLive", "Staging", "Production"}))
          ->default_str(defaults.environment);
  command.add_option("--host", host_, "The backend host of the selected environment")
      ->type_name("HOST")
      ->check(kHostName);
  debugOption_ = command.add_flag(
      "--debug", debug_, "Diagnostic log lines, remote debugging and console messages of the page");
  command
      .add_option("--window-size", windowSize_,
                  "The window (or headless page) size in CSS pixels, WIDTHxHEIGHT")
      ->type_name("WxH")
      ->check(kWindowSize)
      ->default_str(std::to_string(defaults.windowWidth) + "x" +
                    std::to_string(defaults.windowHeight));
}

void SettingOptions::ApplyTo(desktop::SettingsLayers& layers) const {
  // Each value was checked while parsing, so none is refused here.
  if (environmentOption_ != nullptr && environmentOption_->count() > 0) {
    (void)layers.ApplyCommandLine("environment", environment_);
  }
  // The environment has to be applied first, since the key is read back from the layers: with
  // --environment Staging the host lands in stagingHost, and without that option it goes to the
  // environment a lower layer chose.
  if (!host_.empty()) {
    (void)layers.ApplyCommandLine(HostKeyOf(layers.Settings().environment), host_);
  }
  // The count tells an absent flag from one given as false; debug_ alone is false in both cases
  // and would override a lower layer's true.
  if (debugOption_ != nullptr && debugOption_->count() > 0) {
    (void)layers.ApplyCommandLine("debug", debug_ ? "true" : "false");
  }
  std::string width;
  std::string height;
  if (SplitSize(windowSize_, width, height)) {
    (void)layers.ApplyCommandLine("windowWidth", width);
    (void)layers.ApplyCommandLine("windowHeight", height);
  }
}

}  // namespace velmora::app
