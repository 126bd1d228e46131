/*
 * Collects the arguments of a packing run and leaves the work to BundlePacker, turning its result
 * into an exit status. Register must come before the parse, since CLI11 writes into the bound
 * members, and Run after it.
 */
#include "app/PackCommand.h"

#include <CLI/CLI.hpp>
#include <iostream>

#include "update/BundlePacker.h"

namespace velmora::app {

void PackCommand::Register(CLI::App& app) {
  command_ = app.add_subcommand(
      "pack", "Pack a bundle folder as an update that a backend or a static host serves");
  command_->add_option("DIR", folder_, "The bundle folder (the content of build/)")->required();
  command_->add_option("VERSION", version_, "The bundle's version, a decimal number such as 1.6")
      ->required();
  // The check runs while CLI11 parses, and a non-empty string from it is the refusal, so a refused
  // URL ends the parse before Run is reached.
  command_
      ->add_option("--base-url", baseUrl_,
                   "The http:// or https:// address OUT will be served from")
      ->type_name("URL")
      ->required()
      ->check(CLI::Validator(
          [](std::string& url) { return update::BundlePacker::WhyNotBaseUrl(url); }, "URL"));
  command_->add_option("--out", out_, "Where to write the output (default ./pack-VERSION)")
      ->type_name("OUT");
}

bool PackCommand::Chosen() const { return command_ != nullptr && command_->parsed(); }

int PackCommand::Run() {
  // Without --out, version 1.6 is written to "pack-1.6", relative to the current directory.
  const std::string out = out_.empty() ? "pack-" + version_ : out_;
  update::BundlePacker::Published published;
  const engine::Result packed =
      update::BundlePacker::Pack(folder_, version_, baseUrl_, out, published);
  if (!packed) {
    std::cerr << "velmora-shell pack: " << packed.Message() << "\n";
    return 1;
  }
  std::cout << "Packed " << folder_ << " as version " << version_ << " into " << out << "; merge "
            << out << "/" << update::BundlePacker::kVersions
            << " into the versions answer and serve " << out << " at " << baseUrl_ << std::endl;
  return 0;
}

}  // namespace velmora::app
