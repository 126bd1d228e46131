#include "server/HttpListener.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <boost/asio/post.hpp>
#include <vector>

#include "server/HttpConnection.h"

namespace velmora::server {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

HttpListener::HttpListener(HttpServerOptions options, Handler handler)
    : options_(options), handler_(std::move(handler)) {}

HttpListener::~HttpListener() {
  ready_.clear();
  boost::system::error_code ignored;
  acceptor_.close(ignored);
}

tcp::endpoint HttpListener::Bind(const tcp::endpoint& endpoint) {
  tcp::acceptor acceptor(io_);
  acceptor.open(endpoint.protocol());
  acceptor.set_option(tcp::acceptor::reuse_address(true));
  acceptor.bind(endpoint);
  acceptor.listen(asio::socket_base::max_listen_connections);
  acceptor_ = std::move(acceptor);
  return acceptor_.local_endpoint();
}

void HttpListener::Run() {
  if (!acceptor_.is_open()) return;
  // sendfile raises SIGPIPE when a client has left mid-body, and its default
  // action would end the whole process: keep it blocked on this thread and
  // take the error from the call instead.
  sigset_t brokenPipe;
  sigemptyset(&brokenPipe);
  sigaddset(&brokenPipe, SIGPIPE);
  sigset_t previous;
  pthread_sigmask(SIG_BLOCK, &brokenPipe, &previous);
  Accept();
  io_.run();
  if (options_.pathOutput != nullptr) std::fflush(options_.pathOutput);
  if (options_.accessLog != nullptr) std::fflush(options_.accessLog);
  // Discard the ones still pending before the old mask could deliver them.
  const timespec immediately{0, 0};
  while (sigtimedwait(&brokenPipe, nullptr, &immediately) == SIGPIPE) {
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

void HttpListener::Stop() {
  asio::post(io_, [this] { CloseAll(); });
}

void HttpListener::CloseAll() {
  stopping_ = true;
  boost::system::error_code ignored;
  acceptor_.close(ignored);
  acceptRetry_.cancel();
  flushTimer_.cancel();
  const std::vector<HttpConnection*> open(connections_.begin(), connections_.end());
  for (HttpConnection* connection : open) connection->Close();
  ready_.clear();
}

void HttpListener::Accept() {
  acceptor_.async_accept([this](boost::system::error_code ec, tcp::socket socket) {
    if (stopping_) return;
    if (ec) {
      if (ec == asio::error::operation_aborted) return;
      // Out of descriptors or similar: try again shortly instead of spinning.
      acceptRetry_.expires_after(std::chrono::milliseconds(50));
      acceptRetry_.async_wait([this](boost::system::error_code waitError) {
        if (!waitError && !stopping_) Accept();
      });
      return;
    }
    socket.set_option(tcp::no_delay(true), ec);
    auto connection = std::make_shared<HttpConnection>(*this, std::move(socket));
    connection->Start();
    Accept();
  });
}

void HttpListener::Enqueue(std::shared_ptr<HttpConnection> connection) {
  if (stopping_) return;
  ready_.push_back(std::move(connection));
  ServeNext();
}

void HttpListener::ResponseDone() {
  busy_ = false;
  if (!serving_) ServeNext();
}

void HttpListener::ServeNext() {
  if (serving_) return;
  serving_ = true;
  while (!busy_ && !stopping_ && !ready_.empty()) {
    std::shared_ptr<HttpConnection> connection = std::move(ready_.front());
    ready_.pop_front();
    if (!connection->IsOpen()) continue;
    busy_ = true;
    context_ = HttpContext{};
    connection->DescribeRequest(context_);
    try {
      handler_(context_);
    } catch (...) {
      // A failure in one request's handling is swallowed; it gets a 500 and
      // the server goes on with the next request.
      if (context_.file >= 0) ::close(context_.file);
      context_ = HttpContext{};
      context_.status = 500;
    }
    connection->Respond(context_, bodyBuffer_);
    ScheduleFlush();
  }
  serving_ = false;
}

void HttpListener::ScheduleFlush() {
  if (flushArmed_ || (options_.pathOutput == nullptr && options_.accessLog == nullptr)) return;
  flushArmed_ = true;
  flushTimer_.expires_after(options_.pathOutputFlushDelay);
  flushTimer_.async_wait([this](boost::system::error_code ec) {
    flushArmed_ = false;
    if (ec) return;
    if (options_.pathOutput != nullptr) std::fflush(options_.pathOutput);
    if (options_.accessLog != nullptr) std::fflush(options_.accessLog);
  });
}

}  // namespace velmora::server
