#include "app/ServeCommand.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <boost/asio/ip/address.hpp>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <vector>

#include "app/StartErrorSink.h"
#include "server/SimpleHTTPServer.h"

namespace velmora::app {

namespace {

namespace ip = boost::asio::ip;

ip::address AddressOf(const std::string& host) {
  if (host == "localhost") return ip::address_v4::loopback();
  boost::system::error_code error;
  ip::address address = ip::make_address(host, error);
  return error ? ip::address{} : address;
}

// Empty when the folder can be listed and entered, else why not.
std::string WhyUnreadable(const std::string& directory) {
  // Opening the directory tests the right to list it, and the X_OK check tests the right to enter
  // it, using the effective user and group.
  const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return std::strerror(errno);
  const bool enterable = ::faccessat(fd, ".", X_OK, AT_EACCESS) == 0;
  // Saved before close, which may overwrite errno.
  const int error = errno;
  ::close(fd);
  return enterable ? std::string() : std::strerror(error);
}

}  // namespace

void ServeCommand::Register(CLI::App& app) {
  command_ =
      app.add_subcommand("serve", "Serve DIR on loopback as the shell serves its data directory");
  command_->add_option("--port", port_, "Port to listen on; 0 (the default) takes any free port")
      ->type_name("N");
  command_->add_option("--host", host_, "Loopback address to listen on (default 127.0.0.1)")
      ->type_name("ADDRESS")
      ->check(CLI::Validator(
          [](std::string& host) {
            return IsLoopback(host) ? std::string() : host + " is not a loopback address";
          },
          "LOOPBACK"));
  command_->add_option("DIR", directory_, "The directory to serve")->required();
}

bool ServeCommand::Chosen() const { return command_ != nullptr && command_->parsed(); }

// From /home/me, "./site/" becomes "/home/me/site". The root becomes an empty string, so the slash
// added in Run makes it "/" again.
std::string ServeCommand::DataDirectoryOf(const std::string& directory) {
  std::string text = std::filesystem::absolute(directory).lexically_normal().string();
  while (!text.empty() && text.back() == '/') text.pop_back();
  return text;
}

bool ServeCommand::IsLoopback(const std::string& host) {
  const ip::address address = AddressOf(host);
  return !address.is_unspecified() && address.is_loopback();
}

int ServeCommand::Run() {
  // Serving a folder that cannot be read would answer 404 to everything.
  const std::string why = WhyUnreadable(directory_);
  if (!why.empty()) {
    std::cerr << "serve: cannot read " << directory_ << ": " << why << "\n";
    return 1;
  }

  // Blocked before the server's thread exists, so that the thread inherits
  // the mask and both signals reach only the sigwait below.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  sigset_t previous;
  pthread_sigmask(SIG_BLOCK, &stopSignals, &previous);

  server::HttpServerOptions options;
  options.address = AddressOf(host_);
  options.port = port_;
  // The developer's view: one access line per request instead of the bare path.
  options.pathOutput = nullptr;
  options.accessLog = stdout;
  int status = 0;
  StartErrorSink startErrors;  // outlives the server's thread
  {
    server::SimpleHTTPServer server(DataDirectoryOf(directory_) + "/", options);
    const std::vector<std::string> held = startErrors.Take();
    if (server.Port < 1) {
      std::cerr << "serve: could not listen on " << host_ << " port " << port_
                << (held.empty() ? "" : ": " + StartErrorSink::CauseOf(held.back())) << "\n";
      status = 1;
    } else {
      startErrors.Pass(held);
      const std::string host = options.address.is_v6() ? "[" + server.Host + "]" : server.Host;
      std::printf("Serving %s at http://%s:%d/\n", directory_.c_str(), host.c_str(), server.Port);
      std::fflush(stdout);
      int signal = 0;
      while (sigwait(&stopSignals, &signal) != 0) {
      }
      // As a shell reports a program a signal ended, after a clean stop.
      status = 128 + signal;
    }
    server.Stop();
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  return status;
}

}  // namespace velmora::app
