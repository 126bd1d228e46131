#include "server/SimpleHTTPServer.h"

#include <unistd.h>

#include <boost/system/system_error.hpp>
#include <cstdio>

#include "engine/Log.h"
#include "engine/Runtime.h"
#include "server/BlankPage.h"
#include "server/HttpContext.h"
#include "server/HttpListener.h"
#include "server/RequestTarget.h"
#include "server/UrlPath.h"

namespace velmora::server {

namespace {

using velmora::engine::Log;
namespace ip = boost::asio::ip;

}  // namespace

SimpleHTTPServer* SimpleHTTPServer::Instance = nullptr;

SimpleHTTPServer::SimpleHTTPServer(HttpServerOptions options)
    : indexFiles_{"register.html",         "dashboard.html",         "account.html",
                  "balance.html",          "holdem-table.html",      "learnToPlay.html",
                  "multi-table.html",      "privacyPolicy.html",     "rewardTransaction.html",
                  "site-n-go.html",        "termsAndCondition.html", "verify_email.html",
                  "walletTransaction.html"},
      options_(options),
      refused_(options.refusedNames) {}

SimpleHTTPServer::SimpleHTTPServer(std::string path, HttpServerOptions options)
    : SimpleHTTPServer(options) {
  InitServer(path);
}

SimpleHTTPServer::~SimpleHTTPServer() {
  Stop();
  if (Instance == this) Instance = nullptr;
}

void SimpleHTTPServer::OnCreated() {
  Instance = this;
  Init();
}

void SimpleHTTPServer::Init() { InitServer(GetRuntime().DataDirectory().string() + "/"); }

void SimpleHTTPServer::InitServer(const std::string& path) {
  // Replacing the listener under a running loop would pull it away from the
  // server's thread; a server serves one directory for its whole life.
  if (serverThread_.joinable() || stopped_) return;
  // The port is found by binding loopback port 0 with the listener itself and
  // kept bound, so no other process can take it before serving starts.
  listener_ =
      std::make_unique<HttpListener>(options_, [this](HttpContext& context) { Process(context); });
  int port = Port;
  try {
    const auto endpoint = listener_->Bind(ip::tcp::endpoint(options_.address, options_.port));
    const std::string address = endpoint.address().to_string();
    if (!address.empty()) Host = address;
    if (endpoint.port() >= 1) port = endpoint.port();
  } catch (const boost::system::system_error& error) {
    Log::Error("Server could not listen on " + options_.address.to_string() + " port " +
               std::to_string(options_.port) + ": " + error.code().message());
  }
  Initialize(path, port);
  // A server that could not listen does not say it started.
  if (!listener_->IsBound()) return;
  Log::Info("Server started at location :- " + path);
  Log::Info("Host is :- " + Host);
  Log::Info("port is :- " + std::to_string(Port));
}

void SimpleHTTPServer::Initialize(const std::string& path, int port) {
  if (serverThread_.joinable() || stopped_) return;  // serving already, or stopped for good
  std::string directory = path;
  if (directory.empty() || directory.back() != '/') directory += '/';
  Port = port;
  ownHost_ = OwnHost(Host, Port);
  root_.Open(std::move(directory));
  if (!listener_)
    listener_ = std::make_unique<HttpListener>(options_,
                                               [this](HttpContext& context) { Process(context); });
  serverThread_ = std::thread([this] { Listen(); });
}

void SimpleHTTPServer::Listen() {
  try {
    // Without a port (the loopback bind failed) the server stays down rather
    // than serve on a port nobody knows.
    if (!listener_->IsBound() && Port < 1) return;
    if (!listener_->IsBound())
      listener_->Bind(ip::tcp::endpoint(options_.address, static_cast<unsigned short>(Port)));
    listener_->Run();
  } catch (const std::exception& error) {
    // The server stays down; page loads will fail in the web view.
    Log::Error(std::string("Server stopped: ") + error.what());
  }
}

void SimpleHTTPServer::Stop() {
  stopped_ = true;
  if (listener_) listener_->Stop();
  if (serverThread_.joinable()) serverThread_.join();
  listener_.reset();
  root_.Close();
}

void SimpleHTTPServer::Process(HttpContext& context) {
  const std::string_view path = RequestTarget::Path(context.target);
  WritePath(path);
  if (context.repeatedHost) {
    context.status = 400;
    return;
  }
  if (!ownHost_.Accepts(context.host, RequestTarget::Authority(context.target))) {
    context.status = 403;
    return;
  }
  if (BlankPage::Answer(path, context)) return;
  context.status = 404;
  std::string_view relative;
  if (!NameOf(path, relative) || !root_.Reopen()) return;
  struct stat info {};
  int fd = OpenServed(relative, info, context);
  if (fd < 0) return;
  if (S_ISDIR(info.st_mode)) {
    ::close(fd);
    if (!path.ends_with('/')) {
      context.status = 301;
      context.location = RequestTarget::SlashedLocation(path, context.target);
      return;
    }
    indexPath_.assign(relative).append("/index.html");
    fd = OpenServed(indexPath_, info, context);
    if (fd < 0) return;
    relative = "index.html";
  }
  if (!S_ISREG(info.st_mode)) {
    // A directory is no file; anything else that is not a plain file (or
    // whose status cannot be read) cannot be read as one.
    context.status = S_ISDIR(info.st_mode) ? 404 : 500;
    ::close(fd);
    return;
  }
  answer_.Answer(fd, info, relative, context);
}

void SimpleHTTPServer::WritePath(std::string_view path) const {
  if (options_.pathLine) {
    options_.pathLine(path);
    return;
  }
  if (options_.pathOutput == nullptr) return;
  std::fwrite(path.data(), 1, path.size(), options_.pathOutput);
  std::fputc('\n', options_.pathOutput);
}

bool SimpleHTTPServer::NameOf(std::string_view path, std::string_view& relative) {
  if (!path.starts_with('/')) return false;
  // Decoded once, as browsers encode names; what is decoded is looked up
  // beneath the root like any other name, so escapes cannot leave it.
  if (!UrlPath::Decode(path.substr(1), decodedPath_)) return false;
  relative = decodedPath_;
  if (path.size() == 1) {
    for (const std::string& name : indexFiles_) {
      if (root_.HasRegularFile(name)) {
        relative = name;
        break;
      }
    }
  }
  // The name as joined to the root: "//name" is "name" under it.
  while (relative.starts_with('/')) relative.remove_prefix(1);
  return !relative.empty();
}

int SimpleHTTPServer::OpenServed(std::string_view relative, struct stat& info,
                                 HttpContext& context) {
  const int fd = root_.OpenFile(relative, context.status);
  if (fd < 0) {
    // A refused name answers as a missing one whatever it is, also when it
    // cannot be opened for reading (a socket, an unreadable file).
    if (context.status != 404 && IsRefusedEntry(relative, info)) context.status = 404;
    return -1;
  }
  if (refused_.IsRefused(root_, fd, info)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

bool SimpleHTTPServer::IsRefusedEntry(std::string_view relative, struct stat& info) {
  unsigned status = 404;
  const int entry = root_.OpenFile(relative, status, ServedRoot::kLookFlags);
  if (entry < 0) return false;
  const bool refused = refused_.IsRefused(root_, entry, info);
  ::close(entry);
  return refused;
}

}  // namespace velmora::server
