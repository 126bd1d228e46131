#include "app/ServeCommand.h"

#include <pthread.h>
#include <signal.h>

#include <CLI/CLI.hpp>
#include <filesystem>
#include <iostream>

#include "server/SimpleHTTPServer.h"

namespace Velmora::Extra {

void ServeCommand::Register(CLI::App& app) {
  command_ =
      app.add_subcommand("serve", "Serve DIR on loopback as the shell serves its data directory");
  command_->add_option("DIR", directory_, "The directory to serve")
      ->required()
      ->check(CLI::ExistingDirectory);
}

bool ServeCommand::Chosen() const { return command_ != nullptr && command_->parsed(); }

std::string ServeCommand::DataDirectoryOf(const std::string& directory) {
  std::string text = std::filesystem::absolute(directory).lexically_normal().string();
  while (!text.empty() && text.back() == '/') text.pop_back();
  return text;
}

int ServeCommand::Run() {
  // Blocked before the server's thread exists, so that the thread inherits
  // the mask and both signals reach only the sigwait below.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  sigset_t previous;
  pthread_sigmask(SIG_BLOCK, &stopSignals, &previous);

  int status = 0;
  {
    SimpleHTTPServer server(DataDirectoryOf(directory_) + "/");
    if (server.Port < 1) {
      std::cerr << "serve: could not listen on the loopback interface\n";
      status = 1;
    } else {
      int signal = 0;
      while (sigwait(&stopSignals, &signal) != 0) {
      }
    }
    server.Stop();
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  return status;
}

}  // namespace Velmora::Extra
