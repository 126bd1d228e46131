#pragma once

#include <sys/stat.h>

#include <ctime>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "engine/Component.h"
#include "server/HttpDate.h"
#include "server/HttpServerOptions.h"

namespace velmora::server {

class ContentTypeTable;
class HttpContext;
class HttpListener;

// The loopback file server that lets the web view load the unpacked bundle
// and games: a file at relative path P under the served directory is reached
// at http://{Host}:{Port}/P. It only reads files.
//
// It serves as browsers expect: the path is percent-decoded once and looked
// up beneath the root; "/" tries the index names in order, another folder
// serves its index.html and redirects (301) to its slashed form; one byte
// range is answered 206 (416 when it lies beyond the file), If-Modified-Since
// 304; a request whose Host is not this server's address or "localhost" with
// its port is refused (403), so a page reached through a rebinding domain
// reads nothing. The session file, the temporary files of atomic writes and
// the options' refused names are never served, under any name.
//
// Threads: creation, Init, InitServer, Initialize and Stop run on the main
// thread; requests are answered one at a time on `_serverThread`. The two
// share only Host, Port, `_rootDirectory` and the opened root, which are
// fixed before the thread starts (Stop closes the root once the thread has
// ended), so nothing is locked.
class SimpleHTTPServer : public velmora::engine::Component {
 public:
  // The process-wide instance, set when the component is created.
  static SimpleHTTPServer* Instance;

  explicit SimpleHTTPServer(HttpServerOptions options = {});
  // Serves `path` at once: the route for creating the server outside a scene.
  explicit SimpleHTTPServer(std::string path, HttpServerOptions options = {});
  ~SimpleHTTPServer() override;

  // Serves the engine's data directory.
  void Init();
  // Finds a free loopback port, starts serving `pPath` on it and logs where.
  void InitServer(const std::string& pPath);
  // Starts the request loop for `path` on `port`; returns at once.
  void Initialize(const std::string& path, int port);
  // Ends the request loop and waits for its thread. Also run on destruction.
  void Stop();

  // Answers one request; runs on the server's thread.
  void Process(HttpContext& context);

  std::string Host = "127.0.0.1";
  int Port = 0;

 protected:
  void OnCreated() override;

 private:
  void Listen();
  void ResolveRoot();
  bool IsInsideRoot(std::string_view resolved) const;
  // Whether a request's Host names this server (its address or "localhost",
  // with its port), so that a page reached through a rebinding domain
  // cannot read what is served.
  bool IsOwnHost(std::string_view host) const;
  // Opens `relative` (decoded, not starting with "/") beneath the root and
  // leaves in `realPath_` the opened file's own path under the root; -1 with
  // the status set when it is absent, outside or cannot be opened.
  int OpenBeneath(std::string_view relative, HttpContext& context);
  // Opens `relative` after resolving it under the root, links followed; -1
  // when it is outside or cannot be opened, with the status set for that.
  int OpenResolved(std::string_view relative, HttpContext& context);
  // Reads the status of the opened `fd` into `opened` (all zero when it
  // cannot be read). True for what is never served: the session, a
  // temporary file of an atomic write, an entry of `refusedNames` or
  // anything beneath a refused folder, or a file with no name left.
  bool IsRefused(int fd, struct stat& opened);
  // Answers with the opened file `fd`, honouring a range or revalidation.
  void ServeFile(int fd, const struct stat& info, std::string_view name, HttpContext& context);
  const HttpDate& CurrentDate();

  std::vector<std::string> _indexFiles;
  static const ContentTypeTable& _mimeTypeMappings;
  std::thread _serverThread;
  std::string _rootDirectory;
  std::unique_ptr<HttpListener> _listener;

  HttpServerOptions options_;
  bool stopped_ = false;
  // The root, opened once; files are opened beneath it, and the session
  // file in it is never served, under any name. -1 until it could be opened.
  int rootFd_ = -1;
  // Whether the kernel can open a file beneath the root on its own.
  bool canOpenBeneath_ = false;
  // The root as resolved on disk (symbolic links followed), without a
  // trailing separator.
  std::string resolvedRoot_;
  // The Host header values that name this server, fixed with the port.
  std::string ownHost_;
  std::string localHost_;
  // Server thread only: reused for every request to avoid allocating.
  std::string filePath_;
  std::string decodedPath_;
  std::string realPath_;
  std::time_t dateSecond_ = -1;
  HttpDate date_;
};

}  // namespace velmora::server
