#include "server/SimpleHTTPServer.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <boost/asio/ip/address_v4.hpp>
#include <boost/system/system_error.hpp>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "engine/Log.h"
#include "engine/Runtime.h"
#include "server/ContentTypeTable.h"
#include "server/HttpContext.h"
#include "server/HttpListener.h"

namespace Velmora::Extra {

namespace {

using velmora::engine::Log;
namespace ip = boost::asio::ip;

// Holds the player's session; it lies in the served directory but is no content.
constexpr char kSessionFileName[] = "LOGGED_IN_DATA.json";

// Non-blocking, so a named pipe in the tree cannot stall the server.
constexpr int kOpenFlags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;

// Opens `path` relative to `directory` with the kernel keeping the walk to
// the rules in `resolve`; -1 with errno set otherwise.
int OpenAt(int directory, const char* path, std::uint64_t resolve) {
  open_how how{};
  how.flags = kOpenFlags;
  how.resolve = resolve;
  return static_cast<int>(::syscall(SYS_openat2, directory, path, &how, sizeof how));
}

const ContentTypeTable kContentTypes{};

// The path of a request target without query or fragment, still escaped.
// An absolute-form target ("http://host/p") yields its path; any other form
// ("*", "name") is returned as it is and names no file.
std::string_view RequestPath(std::string_view target) {
  if (!target.starts_with('/')) {
    const std::size_t scheme = target.find("://");
    if (scheme == std::string_view::npos) return target;
    const std::size_t slash = target.find('/', scheme + 3);
    target = slash == std::string_view::npos ? std::string_view("/") : target.substr(slash);
  }
  return target.substr(0, target.find_first_of("?#"));
}

bool IsRegularFile(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

}  // namespace

SimpleHTTPServer* SimpleHTTPServer::Instance = nullptr;
const ContentTypeTable& SimpleHTTPServer::_mimeTypeMappings = kContentTypes;

SimpleHTTPServer::SimpleHTTPServer(HttpServerOptions options)
    : _indexFiles{"register.html",         "dashboard.html",         "account.html",
                  "balance.html",          "holdem-table.html",      "learnToPlay.html",
                  "multi-table.html",      "privacyPolicy.html",     "rewardTransaction.html",
                  "site-n-go.html",        "termsAndCondition.html", "verify_email.html",
                  "walletTransaction.html"},
      options_(options) {
  filePath_.reserve(PATH_MAX);
}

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

void SimpleHTTPServer::InitServer(const std::string& pPath) {
  // Replacing the listener under a running loop would pull it away from the
  // server's thread; a server serves one directory for its whole life.
  if (_serverThread.joinable() || stopped_) return;
  // The port is found by binding loopback port 0 with the listener itself and
  // kept bound, so no other process can take it before serving starts.
  _listener =
      std::make_unique<HttpListener>(options_, [this](HttpContext& context) { Process(context); });
  int port = Port;
  try {
    const auto endpoint = _listener->Bind(ip::tcp::endpoint(ip::address_v4::loopback(), 0));
    const std::string address = endpoint.address().to_string();
    if (!address.empty()) Host = address;
    if (endpoint.port() >= 1) port = endpoint.port();
  } catch (const boost::system::system_error& error) {
    Log::Error(std::string("Server could not listen on the loopback interface: ") + error.what());
  }
  Initialize(pPath, port);
  Log::Info("Server started at location :- " + pPath);
  Log::Info("Host is :- " + Host);
  Log::Info("port is :- " + std::to_string(Port));
}

void SimpleHTTPServer::Initialize(const std::string& path, int port) {
  if (_serverThread.joinable() || stopped_) return;  // serving already, or stopped for good
  _rootDirectory = path;
  if (_rootDirectory.empty() || _rootDirectory.back() != '/') _rootDirectory += '/';
  Port = port;
  ResolveRoot();
  if (!_listener)
    _listener = std::make_unique<HttpListener>(options_,
                                               [this](HttpContext& context) { Process(context); });
  _serverThread = std::thread([this] { Listen(); });
}

void SimpleHTTPServer::Listen() {
  try {
    // Without a port (the loopback bind failed) the server stays down rather
    // than serve on a port nobody knows.
    if (!_listener->IsBound() && Port < 1) return;
    if (!_listener->IsBound())
      _listener->Bind(
          ip::tcp::endpoint(ip::address_v4::loopback(), static_cast<unsigned short>(Port)));
    _listener->Run();
  } catch (const std::exception& error) {
    // The server stays down; page loads will fail in the web view.
    Log::Error(std::string("Server stopped: ") + error.what());
  }
}

void SimpleHTTPServer::Stop() {
  stopped_ = true;
  if (_listener) _listener->Stop();
  if (_serverThread.joinable()) _serverThread.join();
  _listener.reset();
  if (rootFd_ >= 0) ::close(rootFd_);
  rootFd_ = -1;
}

void SimpleHTTPServer::ResolveRoot() {
  if (rootFd_ >= 0) ::close(rootFd_);
  rootFd_ = -1;
  resolvedRoot_.clear();
  char resolved[PATH_MAX];
  if (::realpath(_rootDirectory.c_str(), resolved) == nullptr) return;
  rootFd_ = ::open(resolved, O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (rootFd_ < 0) return;
  resolvedRoot_ = resolved;
  if (resolvedRoot_ == "/") resolvedRoot_.clear();
  // Kernels without the call, and sandboxes that refuse it, take the resolved path every time.
  const int probe = OpenAt(rootFd_, ".", RESOLVE_BENEATH);
  canOpenBeneath_ = probe >= 0;
  if (probe >= 0) ::close(probe);
}

bool SimpleHTTPServer::IsInsideRoot(std::string_view resolved) const {
  return resolved.size() > resolvedRoot_.size() + 1 && resolved.starts_with(resolvedRoot_) &&
         resolved[resolvedRoot_.size()] == '/';
}

int SimpleHTTPServer::OpenResolved(std::string_view relative, HttpContext& context) {
  filePath_.assign(_rootDirectory).append(relative);
  char resolved[PATH_MAX];
  if (::realpath(filePath_.c_str(), resolved) == nullptr) return -1;
  if (!IsInsideRoot(resolved)) return -1;
  // The resolved path has no links left; walked again with links refused, a
  // component swapped for one since cannot lead out of the root.
  int fd = -1;
  if (canOpenBeneath_)
    fd =
        OpenAt(rootFd_, resolved + resolvedRoot_.size() + 1, RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS);
  else
    fd = ::open(resolved, kOpenFlags | O_NOFOLLOW);
  if (fd < 0) context.status = errno == ENOENT ? 404 : 500;
  return fd;
}

const HttpDate& SimpleHTTPServer::CurrentDate() {
  const std::time_t now = std::time(nullptr);
  if (now != dateSecond_) {
    dateSecond_ = now;
    date_ = HttpDate(now);
  }
  return date_;
}

void SimpleHTTPServer::Process(HttpContext& context) {
  const std::string_view path = RequestPath(context.target);
  if (options_.pathOutput != nullptr) {
    std::fwrite(path.data(), 1, path.size(), options_.pathOutput);
    std::fputc('\n', options_.pathOutput);
  }
  context.status = 404;
  if (!path.starts_with('/')) return;
  std::string_view relative = path.substr(1);
  if (relative.empty()) {
    for (const std::string& name : _indexFiles) {
      filePath_.assign(_rootDirectory).append(name);
      if (IsRegularFile(filePath_)) {
        relative = name;
        break;
      }
    }
    if (relative.empty()) return;
  }
  if (relative.find('\0') != std::string_view::npos) return;

  if (rootFd_ < 0) ResolveRoot();
  if (rootFd_ < 0) return;
  // The name as joined to the root: "//name" is "name" under it.
  while (relative.starts_with('/')) relative.remove_prefix(1);
  filePath_.assign(relative);

  // The kernel walks the name beneath the root, links included, so neither
  // ".." segments nor a link can reach outside it, and nothing changed on
  // disk meanwhile can either.
  int fd = -1;
  if (canOpenBeneath_) {
    fd = OpenAt(rootFd_, filePath_.c_str(), RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS);
    if (fd < 0 && (errno == ENOENT || errno == ENOTDIR)) return;
  }
  // A walk it will not keep beneath (".." above the root and back, an
  // absolute link into it), or any other failure, is decided on the resolved path.
  if (fd < 0) fd = OpenResolved(relative, context);
  if (fd < 0) return;

  // The session is refused by identity, whatever name leads to it; read
  // before the file's own status, so that a session replaced in between has
  // left the opened file without a name.
  struct stat session {};
  const bool hasSession = ::fstatat(rootFd_, kSessionFileName, &session, 0) == 0;
  struct stat info {};
  const bool known = ::fstat(fd, &info) == 0;
  if (known && (info.st_nlink == 0 ||
                (hasSession && info.st_dev == session.st_dev && info.st_ino == session.st_ino))) {
    ::close(fd);
    return;
  }
  if (!known || !S_ISREG(info.st_mode)) {
    // A directory is no file; anything else that is not a plain file cannot be read as one.
    context.status = known && S_ISDIR(info.st_mode) ? 404 : 500;
    ::close(fd);
    return;
  }
  context.status = 200;
  context.file = fd;
  context.contentType = _mimeTypeMappings.Lookup(ContentTypeTable::ExtensionOf(relative));
  context.contentLength = static_cast<std::uint64_t>(info.st_size);
  context.date = CurrentDate();
  context.lastModified = HttpDate(info.st_mtim.tv_sec);
}

}  // namespace Velmora::Extra
