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
#include "server/ByteRange.h"
#include "server/ContentTypeTable.h"
#include "server/HttpContext.h"
#include "server/HttpListener.h"
#include "server/UrlPath.h"
#include "storage/DataDirectoryLayout.h"

namespace velmora::server {

namespace {

using velmora::engine::Log;
namespace ip = boost::asio::ip;

// Holds the player's session; it lies in the served directory but is no
// content. A literal, so its data ends in the NUL that fstatat needs.
constexpr const char* kSessionFileName = storage::DataDirectoryLayout::kSession.data();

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

// The host and port of an absolute-form target ("http://host:port/p"), or
// nothing for the usual origin form.
std::string_view TargetAuthority(std::string_view target) {
  if (target.starts_with('/')) return {};
  const std::size_t scheme = target.find("://");
  if (scheme == std::string_view::npos) return {};
  target.remove_prefix(scheme + 3);
  return target.substr(0, target.find_first_of("/?#"));
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i];
    char y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

bool IsRegularFile(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

std::string_view LastSegment(std::string_view path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// `relative` with empty, "." and ".." segments worked out, as the kernel
// walks it when no link is on the way; into `normal`.
void Normalize(std::string_view relative, std::string& normal) {
  normal.clear();
  while (!relative.empty()) {
    const std::size_t slash = relative.find('/');
    const std::string_view segment = relative.substr(0, slash);
    relative = slash == std::string_view::npos ? std::string_view{} : relative.substr(slash + 1);
    if (segment.empty() || segment == ".") continue;
    if (segment == "..") {
      const std::size_t last = normal.find_last_of('/');
      normal.resize(last == std::string::npos ? 0 : last);
      continue;
    }
    if (!normal.empty()) normal.push_back('/');
    normal.append(segment);
  }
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
    const auto endpoint = _listener->Bind(ip::tcp::endpoint(options_.address, options_.port));
    const std::string address = endpoint.address().to_string();
    if (!address.empty()) Host = address;
    if (endpoint.port() >= 1) port = endpoint.port();
  } catch (const boost::system::system_error& error) {
    Log::Error("Server could not listen on " + options_.address.to_string() + " port " +
               std::to_string(options_.port) + ": " + error.code().message());
  }
  Initialize(pPath, port);
  // A server that could not listen does not say it started.
  if (!_listener->IsBound()) return;
  Log::Info("Server started at location :- " + pPath);
  Log::Info("Host is :- " + Host);
  Log::Info("port is :- " + std::to_string(Port));
}

void SimpleHTTPServer::Initialize(const std::string& path, int port) {
  if (_serverThread.joinable() || stopped_) return;  // serving already, or stopped for good
  _rootDirectory = path;
  if (_rootDirectory.empty() || _rootDirectory.back() != '/') _rootDirectory += '/';
  Port = port;
  const bool v6 = Host.find(':') != std::string::npos;
  ownHost_ = (v6 ? "[" + Host + "]" : Host) + ":" + std::to_string(Port);
  localHost_ = "localhost:" + std::to_string(Port);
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
      _listener->Bind(ip::tcp::endpoint(options_.address, static_cast<unsigned short>(Port)));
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

bool SimpleHTTPServer::IsOwnHost(std::string_view host) const {
  // The default port may go unwritten.
  if (Port == 80 && (EqualsIgnoringCase(host, Host) || EqualsIgnoringCase(host, "localhost") ||
                     EqualsIgnoringCase(host, "[" + Host + "]")))
    return true;
  return EqualsIgnoringCase(host, ownHost_) || EqualsIgnoringCase(host, localHost_);
}

int SimpleHTTPServer::OpenResolved(std::string_view relative, HttpContext& context) {
  filePath_.assign(_rootDirectory).append(relative);
  char resolved[PATH_MAX];
  if (::realpath(filePath_.c_str(), resolved) == nullptr) return -1;
  if (!IsInsideRoot(resolved)) return -1;
  realPath_.assign(resolved + resolvedRoot_.size() + 1);
  // The resolved path has no links left; walked again with links refused, a
  // component swapped for one since cannot lead out of the root.
  int fd = -1;
  if (canOpenBeneath_)
    fd = OpenAt(rootFd_, realPath_.c_str(), RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS);
  else
    fd = ::open(resolved, kOpenFlags | O_NOFOLLOW);
  if (fd < 0) context.status = errno == ENOENT ? 404 : 500;
  return fd;
}

int SimpleHTTPServer::OpenBeneath(std::string_view relative, HttpContext& context) {
  context.status = 404;
  filePath_.assign(relative);
  // The kernel walks the name beneath the root, so neither ".." segments nor
  // a link can reach outside it, and nothing changed on disk meanwhile can
  // either. Without links on the way the name, worked out, is the file's own
  // path; with them the kernel says where the walk ended.
  if (canOpenBeneath_) {
    int fd = OpenAt(rootFd_, filePath_.c_str(), RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS);
    if (fd >= 0) {
      Normalize(relative, realPath_);
      return fd;
    }
    if (errno == ENOENT || errno == ENOTDIR) return -1;
    if (errno == ELOOP) {
      fd = OpenAt(rootFd_, filePath_.c_str(), RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS);
      if (fd < 0 && (errno == ENOENT || errno == ENOTDIR)) return -1;
      if (fd >= 0) {
        char link[64];
        std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
        char resolved[PATH_MAX];
        const ssize_t size = ::readlink(link, resolved, sizeof resolved - 1);
        if (size > 0) {
          const std::string_view where(resolved, static_cast<std::size_t>(size));
          if (IsInsideRoot(where)) {
            realPath_.assign(where.substr(resolvedRoot_.size() + 1));
            return fd;
          }
        }
        // Where it ended cannot be told: decided on the resolved path below.
        ::close(fd);
      }
    }
  }
  // A walk it will not keep beneath (".." above the root and back, an
  // absolute link into it), or any other failure, is decided on the resolved path.
  return OpenResolved(relative, context);
}

bool SimpleHTTPServer::IsRefused(int fd, struct stat& opened) {
  // The session's status is read before the opened file's, so that a
  // session replaced in between has left the opened file without a name.
  struct stat refused {};
  const bool hasSession = ::fstatat(rootFd_, kSessionFileName, &refused, 0) == 0;
  if (::fstat(fd, &opened) != 0) {
    opened = {};
    return false;
  }
  if (opened.st_nlink == 0) return true;
  if (hasSession && SameFile(opened, refused)) return true;
  // A temporary file of an atomic write may hold the session in the making.
  if (storage::DataDirectoryLayout::IsTemporaryFile(LastSegment(realPath_))) return true;
  for (const std::string& name : options_.refusedNames) {
    if (::fstatat(rootFd_, name.c_str(), &refused, 0) != 0) continue;
    if (SameFile(opened, refused)) return true;
    if (!S_ISDIR(refused.st_mode)) continue;
    // Beneath a refused folder: one of the folders on the file's own path is it.
    for (std::size_t slash = realPath_.find('/'); slash != std::string::npos;
         slash = realPath_.find('/', slash + 1)) {
      filePath_.assign(realPath_, 0, slash);
      struct stat folder {};
      if (::fstatat(rootFd_, filePath_.c_str(), &folder, AT_SYMLINK_NOFOLLOW) == 0 &&
          SameFile(folder, refused))
        return true;
    }
  }
  return false;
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
  const std::string_view authority = TargetAuthority(context.target);
  if (!IsOwnHost(context.host) || (!authority.empty() && !IsOwnHost(authority))) {
    context.status = 403;
    return;
  }
  context.status = 404;
  if (!path.starts_with('/')) return;
  // Decoded once, as browsers encode names; what is decoded is looked up
  // beneath the root like any other name, so escapes cannot leave it.
  if (!UrlPath::Decode(path.substr(1), decodedPath_)) return;
  std::string_view relative = decodedPath_;
  if (path.size() == 1) {
    for (const std::string& name : _indexFiles) {
      filePath_.assign(_rootDirectory).append(name);
      if (IsRegularFile(filePath_)) {
        relative = name;
        break;
      }
    }
    if (relative.empty()) return;
  }

  if (rootFd_ < 0) ResolveRoot();
  if (rootFd_ < 0) return;
  // The name as joined to the root: "//name" is "name" under it.
  while (relative.starts_with('/')) relative.remove_prefix(1);
  if (relative.empty()) return;

  int fd = OpenBeneath(relative, context);
  if (fd < 0) return;
  struct stat info {};
  if (IsRefused(fd, info)) {
    ::close(fd);
    return;
  }
  if (S_ISDIR(info.st_mode)) {
    ::close(fd);
    if (!path.ends_with('/')) {
      // Relative links in the folder's page resolve against the slashed
      // form. Leading slashes are collapsed, so that the new location can
      // never read as another host ("//host/").
      context.status = 301;
      std::string_view rest = path;
      while (rest.starts_with('/') || rest.starts_with('\\')) rest.remove_prefix(1);
      const std::string_view query =
          context.target.substr(std::min(context.target.find('?'), context.target.size()));
      context.location.assign("/").append(rest).append("/").append(
          query.substr(0, query.find('#')));
      return;
    }
    filePath_.assign(relative).append("/index.html");
    const std::string index = filePath_;
    fd = OpenBeneath(index, context);
    if (fd < 0) return;
    if (IsRefused(fd, info)) {
      ::close(fd);
      return;
    }
    relative = "index.html";
  }
  if (!S_ISREG(info.st_mode)) {
    // A directory is no file; anything else that is not a plain file (or
    // whose status cannot be read) cannot be read as one.
    context.status = S_ISDIR(info.st_mode) ? 404 : 500;
    ::close(fd);
    return;
  }
  ServeFile(fd, info, relative, context);
}

void SimpleHTTPServer::ServeFile(int fd, const struct stat& info, std::string_view name,
                                 HttpContext& context) {
  const auto size = static_cast<std::uint64_t>(info.st_size);
  context.date = CurrentDate();
  context.lastModified = HttpDate(info.st_mtim.tv_sec);
  context.fileSize = size;
  context.contentType = _mimeTypeMappings.Lookup(ContentTypeTable::ExtensionOf(name));
  const bool readOnly = context.method == "GET" || context.method == "HEAD";
  if (readOnly && !context.ifModifiedSince.empty()) {
    const std::optional<std::time_t> since = HttpDate::Parse(context.ifModifiedSince);
    if (since && info.st_mtim.tv_sec <= *since) {
      context.status = 304;
      ::close(fd);
      return;
    }
  }
  context.status = 200;
  context.file = fd;
  context.contentLength = size;
  // A range of another version than the client has is no use to it: an
  // If-Range that is not this file's date gets the whole file.
  if (!readOnly || context.range.empty() ||
      (!context.ifRange.empty() && context.ifRange != context.lastModified.Text()))
    return;
  const ByteRange range = ByteRange::Parse(context.range, size);
  if (range.kind == ByteRange::Kind::Part) {
    context.status = 206;
    context.bodyOffset = range.first;
    context.contentLength = range.length;
  } else if (range.kind == ByteRange::Kind::Unsatisfiable) {
    context.status = 416;
    context.file = -1;
    context.contentLength = 0;
    ::close(fd);
  }
}

}  // namespace velmora::server
