#pragma once

#include <array>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <deque>
#include <functional>
#include <memory>
#include <span>
#include <unordered_set>

#include "server/HttpContext.h"
#include "server/HttpServerOptions.h"

namespace velmora::server {

class HttpConnection;

// Accepts every connection on one endpoint and reads requests on all of them
// at once, but answers one request at a time: the next request, from
// whichever connection, is taken up only after the previous response has been
// completely written. Complete requests wait in arrival order, so an idle
// keep-alive connection never delays a request on another one.
//
// Threads: construct and Bind on one thread, then Run on the server's own
// thread; Stop is safe from any thread. Everything else runs inside Run.
class HttpListener {
 public:
  using Handler = std::function<void(HttpContext&)>;
  static constexpr std::size_t kBodyBufferSize = 16384;

  HttpListener(HttpServerOptions options, Handler handler);
  ~HttpListener();
  HttpListener(const HttpListener&) = delete;
  HttpListener& operator=(const HttpListener&) = delete;

  // Binds and listens on `endpoint`; returns the endpoint actually bound (the
  // chosen port for port 0). Throws boost::system::system_error.
  boost::asio::ip::tcp::endpoint Bind(const boost::asio::ip::tcp::endpoint& endpoint);
  bool IsBound() const { return acceptor_.is_open(); }
  // Serves until Stop; returns at once when not bound.
  void Run();
  // Closes the listening socket and every connection; Run then returns.
  void Stop();

  // --- for connections, inside Run ---
  const HttpServerOptions& Options() const { return options_; }
  boost::asio::io_context& Context() { return io_; }
  void Enqueue(std::shared_ptr<HttpConnection> connection);
  // Called once per response handed out, when it has been written or given
  // up; also from inside Respond, while ServeNext runs.
  void ResponseDone();
  void Register(HttpConnection& connection) { connections_.insert(&connection); }
  void Forget(HttpConnection& connection) { connections_.erase(&connection); }
  std::size_t OpenConnections() const { return connections_.size(); }
  // Flushes the path and access lines soon, once for many requests.
  void ScheduleFlush();

 private:
  void Accept();
  void ServeNext();
  void CloseAll();

  HttpServerOptions options_;
  Handler handler_;
  // Declared before the I/O context: connections it still owns at
  // destruction unregister themselves here.
  std::unordered_set<HttpConnection*> connections_;
  bool busy_ = false;
  // ServeNext is running: a response finished inside it is followed by its
  // own loop, not by a nested one.
  bool serving_ = false;
  bool stopping_ = false;
  bool flushArmed_ = false;
  HttpContext context_;
  // The one body buffer: one response at a time uses it.
  std::array<char, kBodyBufferSize> bodyBuffer_{};

  boost::asio::io_context io_{1};
  boost::asio::ip::tcp::acceptor acceptor_{io_};
  boost::asio::steady_timer acceptRetry_{io_};
  boost::asio::steady_timer flushTimer_{io_};
  std::deque<std::shared_ptr<HttpConnection>> ready_;
};

}  // namespace velmora::server
