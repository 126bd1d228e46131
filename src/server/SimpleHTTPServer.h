#pragma once

#include <sys/stat.h>

#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "engine/Component.h"
#include "server/FileAnswer.h"
#include "server/HttpServerOptions.h"
#include "server/OwnHost.h"
#include "server/RefusedFiles.h"
#include "server/ServedRoot.h"

namespace velmora::server {

class HttpContext;
class HttpListener;

// The loopback file server that lets the web view load the unpacked bundle
// and games: a file at relative path P under the served directory is reached
// at http://{Host}:{Port}/P. It only reads files.
//
// It serves as browsers expect: the path is percent-decoded once and looked
// up beneath the root (ServedRoot); "/" tries the index names in order,
// another folder serves its index.html and redirects (301) to its slashed
// form; a plain file is answered by FileAnswer (ranges, revalidation); a
// request whose Host is not this server's address or "localhost" with its
// port is refused (403, OwnHost), so a page reached through a rebinding
// domain reads nothing. What RefusedFiles names (the session file, the
// temporary files of atomic writes and the options' refused names) is never
// served, under any name.
//
// Threads: creation, Init, InitServer, Initialize and Stop run on the main
// thread; requests are answered one at a time on `serverThread_`. The two
// share only Host, Port, the root and the refused names, which are fixed
// before the thread starts (Stop closes the root once the thread has ended),
// so nothing is locked.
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
  // Finds a free loopback port, starts serving `path` on it and logs where.
  void InitServer(const std::string& path);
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
  void WritePath(std::string_view path) const;
  // The decoded name a request path asks for, relative to the root ("/"
  // is the first index file there is); false when it names no file.
  bool NameOf(std::string_view path, std::string_view& relative);
  // Opens what `relative` names and reads its status; -1 with the status set
  // when it is absent, outside, cannot be opened or is refused.
  int OpenServed(std::string_view relative, struct stat& info, HttpContext& context);
  // Whether `relative` leads to a refused entry, whatever kind of entry it is.
  bool IsRefusedEntry(std::string_view relative, struct stat& info);

  std::vector<std::string> indexFiles_;
  std::thread serverThread_;
  std::unique_ptr<HttpListener> listener_;
  HttpServerOptions options_;
  bool stopped_ = false;

  // Fixed before the server's thread starts.
  OwnHost ownHost_;
  ServedRoot root_;
  RefusedFiles refused_;
  // Server thread only.
  FileAnswer answer_;
  std::string decodedPath_;  // reused for every request to avoid allocating
  std::string indexPath_;
};

}  // namespace velmora::server
