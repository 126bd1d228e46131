/*
 * Turns a parsed command line into one delivery to a running shell, found by its data directory.
 * Register binds the arguments to members that CLI11 fills while parsing, so Run needs a finished
 * parse. Each failure Run reports gives one line on standard error and status 1.
 */
#include "app/OpenLinkCommand.h"

#include <CLI/CLI.hpp>
#include <iostream>

#include "desktop/DataDirectory.h"
#include "desktop/DeepLinkSocket.h"

namespace velmora::app {

void OpenLinkCommand::Register(CLI::App& app) {
  command_ = app.add_subcommand("open-link", "Deliver a deep link to the running shell");
  command_->add_option("URL", url_, "The link")->required();
  command_
      ->add_option("--data-dir", dataDirectory_,
                   "The data directory of the running shell (default as for run)")
      ->type_name("DIR");
}

bool OpenLinkCommand::Chosen() const { return command_ != nullptr && command_->parsed(); }

int OpenLinkCommand::Run() {
  std::filesystem::path directory = dataDirectory_.empty() ? desktop::DataDirectory::Default()
                                                           : std::filesystem::path(dataDirectory_);
  if (directory.empty()) {
    std::cerr << "open-link: no data directory is known (HOME is not set); name it with "
                 "--data-dir\n";
    return 1;
  }
  // Spellings of one folder should give the same text: "/srv/a/../data/" normalises to
  // "/srv/data/", whose last slash the loop drops. A lone "/" is kept.
  std::error_code ec;
  directory = std::filesystem::absolute(directory, ec).lexically_normal();
  std::string text = directory.string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  std::string error;
  if (!velmora::device::DeepLinkSocket::Deliver(text, url_, error)) {
    std::cerr << "open-link: " << error << "\n";
    return 1;
  }
  return 0;
}

}  // namespace velmora::app
