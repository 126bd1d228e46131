#include "server/HttpConnection.h"

#include <sys/sendfile.h>
#include <unistd.h>

#include <algorithm>
#include <boost/asio/post.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>
#include <cerrno>

#include "server/HttpListener.h"

namespace Velmora::Extra {

namespace asio = boost::asio;
namespace http = boost::beast::http;

namespace {

// Reads exactly `size` bytes at `offset`; false on an error or an early end.
bool ReadFully(int fd, char* data, std::size_t size, off_t offset) {
  while (size > 0) {
    const ssize_t n = ::pread(fd, data, size, offset);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
    offset += n;
  }
  return true;
}

}  // namespace

HttpConnection::HttpConnection(HttpListener& listener, asio::ip::tcp::socket socket)
    : listener_(listener),
      socket_(std::move(socket)),
      timer_(listener.Context()),
      buffer_(listener.Options().headerLimit + 8192) {
  listener_.Register(*this);
}

HttpConnection::~HttpConnection() {
  if (file_ >= 0) ::close(file_);
  listener_.Forget(*this);
}

void HttpConnection::Start() {
  // Responses held whole in memory are written at once, which must never
  // block the one thread that serves every connection.
  boost::system::error_code ec;
  socket_.non_blocking(true, ec);
  nonBlocking_ = !ec;
  ReadRequest();
}

std::string_view HttpConnection::Target() const {
  if (!parser_) return {};
  const auto target = parser_->get().target();
  return {target.data(), target.size()};
}

void HttpConnection::ReadRequest() {
  state_ = State::Reading;
  parser_.emplace();
  parser_->header_limit(static_cast<std::uint32_t>(listener_.Options().headerLimit));
  parser_->body_limit(listener_.Options().bodyLimit);
  readStart_ = Clock::now();
  const auto& options = listener_.Options();
  ArmTimer(readStart_ + std::min(options.idleTimeout, options.headerTimeout));
  http::async_read(
      socket_, buffer_, *parser_,
      [self = shared_from_this()](boost::system::error_code ec, std::size_t) { self->OnRead(ec); });
}

void HttpConnection::OnRead(boost::system::error_code ec) {
  ++timerGeneration_;
  timer_.cancel();
  if (state_ != State::Reading) return;
  if (ec) {
    Close();
    return;
  }
  const auto& request = parser_->get();
  keepAlive_ = request.keep_alive();
  headRequest_ = request.method() == http::verb::head;
  version_ = request.version();
  // The request body, if any, has been read and is not used.
  parser_->get().body().clear();
  // Waiting for its turn is the server's doing, so no client time-out runs meanwhile.
  state_ = State::Queued;
  listener_.Enqueue(shared_from_this());
}

void HttpConnection::ArmTimer(Clock::time_point when) {
  const unsigned generation = ++timerGeneration_;
  timer_.expires_at(when);
  timer_.async_wait([self = shared_from_this(), generation](boost::system::error_code ec) {
    if (ec || generation != self->timerGeneration_) return;
    self->OnTimer();
  });
}

void HttpConnection::OnTimer() {
  if (state_ == State::Reading) {
    // An idle connection is closed after the idle time; one that has begun a
    // request gets until the header deadline to finish it.
    const bool started = parser_->got_some() || buffer_.size() > 0;
    const auto& options = listener_.Options();
    const auto deadline = readStart_ + (started ? options.headerTimeout : options.idleTimeout);
    if (Clock::now() < deadline) {
      ArmTimer(deadline);
      return;
    }
  }
  // Idle too long, request too slow, or the client stopped taking its response.
  Close();
}

void HttpConnection::Respond(HttpContext& context, std::span<char> bodyBuffer) {
  file_ = context.file;
  context.file = -1;
  unsigned status = context.status;
  std::size_t firstBlock = 0;
  if (status == 200 && file_ >= 0 && !headRequest_) {
    firstBlock =
        static_cast<std::size_t>(std::min<std::uint64_t>(context.contentLength, bodyBuffer.size()));
    // A file that cannot be read before the body begins still gets a proper 500.
    if (!ReadFully(file_, bodyBuffer.data(), firstBlock, 0)) {
      status = 500;
      firstBlock = 0;
    }
  }
  if (status != 200 && file_ >= 0) {
    ::close(file_);
    file_ = -1;
  }

  response_.emplace(static_cast<http::status>(status), version_);
  auto& response = *response_;
  if (status == 200) {
    if (!context.contentType.empty()) response.set(http::field::content_type, context.contentType);
    response.content_length(context.contentLength);
    if (!context.date.Empty()) response.set(http::field::date, context.date.Text());
    if (!context.lastModified.Empty())
      response.set(http::field::last_modified, context.lastModified.Text());
  } else {
    response.content_length(0);
  }
  response.keep_alive(keepAlive_);
  response.body().data = firstBlock > 0 ? bodyBuffer.data() : nullptr;
  response.body().size = firstBlock;
  fileOffset_ = static_cast<std::int64_t>(firstBlock);
  fileEnd_ = status == 200 && !headRequest_ ? context.contentLength : 0;
  response.body().more = fileEnd_ > firstBlock;

  state_ = State::Writing;
  if (!socket_.is_open()) {
    asio::post(socket_.get_executor(), [self = shared_from_this()] { self->Finish(false); });
    return;
  }
  serializer_.emplace(response);
  if (!response.body().more && nonBlocking_) {
    // Most often the socket takes it all at once: no wait, and no timer to arm.
    boost::system::error_code ec;
    http::write(socket_, *serializer_, ec);
    if (ec != asio::error::would_block) {
      Finish(!ec);
      return;
    }
    // The rest goes out as the client takes it, from where this write stopped.
  }
  ArmTimer(Clock::now() + listener_.Options().sendStallTimeout);
  http::async_write(socket_, *serializer_,
                    [self = shared_from_this()](boost::system::error_code ec, std::size_t) {
                      self->OnHeadWritten(ec);
                    });
}

void HttpConnection::OnHeadWritten(boost::system::error_code ec) {
  if (ec == http::error::need_buffer && state_ == State::Writing) {
    SendRestOfFile();
    return;
  }
  Finish(!ec && state_ == State::Writing);
}

void HttpConnection::SendRestOfFile() {
  if (state_ != State::Writing) {
    Finish(false);
    return;
  }
  if (!nonBlocking_) {
    boost::system::error_code ec;
    socket_.native_non_blocking(true, ec);
    if (ec) {
      Finish(false);
      return;
    }
    nonBlocking_ = true;
  }
  while (static_cast<std::uint64_t>(fileOffset_) < fileEnd_) {
    off_t offset = static_cast<off_t>(fileOffset_);
    const std::uint64_t left = fileEnd_ - static_cast<std::uint64_t>(fileOffset_);
    const ssize_t sent =
        ::sendfile(socket_.native_handle(), file_, &offset,
                   static_cast<std::size_t>(std::min<std::uint64_t>(left, 1u << 30)));
    if (sent > 0) {
      fileOffset_ = offset;
      continue;
    }
    if (sent < 0 && errno == EINTR) continue;
    if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      ArmTimer(Clock::now() + listener_.Options().sendStallTimeout);
      socket_.async_wait(asio::socket_base::wait_write,
                         [self = shared_from_this()](boost::system::error_code ec) {
                           if (ec) {
                             self->Finish(false);
                             return;
                           }
                           self->SendRestOfFile();
                         });
      return;
    }
    // The file shrank or a read failed after the body began: the response
    // cannot be completed, so the connection ends it.
    Finish(false);
    return;
  }
  Finish(true);
}

void HttpConnection::Finish(bool completed) {
  ++timerGeneration_;
  timer_.cancel();
  if (file_ >= 0) {
    ::close(file_);
    file_ = -1;
  }
  serializer_.reset();
  response_.reset();
  const bool keepOpen = completed && keepAlive_ && state_ == State::Writing;
  if (!keepOpen && state_ != State::Closed) {
    boost::system::error_code ignored;
    socket_.shutdown(asio::ip::tcp::socket::shutdown_send, ignored);
    Close();
  }
  listener_.ResponseDone();
  if (keepOpen) ReadRequest();
}

void HttpConnection::Close() {
  if (state_ == State::Closed) return;
  state_ = State::Closed;
  ++timerGeneration_;
  boost::system::error_code ignored;
  timer_.cancel();
  socket_.close(ignored);
}

}  // namespace Velmora::Extra
