#include "server/HttpConnection.h"

#include <algorithm>
#include <boost/asio/post.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>

#include "server/AccessLogLine.h"
#include "server/HttpListener.h"
#include "server/ResponseHead.h"

namespace velmora::server {

namespace asio = boost::asio;
namespace http = boost::beast::http;

namespace {

template <class Text>
std::string_view View(const Text& text) {
  return {text.data(), text.size()};
}

bool IsSuccess(unsigned status) { return status == 200 || status == 206; }

}  // namespace

HttpConnection::HttpConnection(HttpListener& listener, asio::ip::tcp::socket socket)
    : listener_(listener),
      socket_(std::move(socket)),
      timer_(listener.Context()),
      buffer_(listener.Options().headerLimit + 8192) {
  listener_.Register(*this);
}

HttpConnection::~HttpConnection() { listener_.Forget(*this); }

void HttpConnection::Start() {
  // Responses held whole in memory are written at once, which must never
  // block the one thread that serves every connection.
  boost::system::error_code ec;
  socket_.non_blocking(true, ec);
  nonBlocking_ = !ec;
  ReadRequest();
}

void HttpConnection::DescribeRequest(HttpContext& context) const {
  if (!parser_) return;
  const auto& request = parser_->get();
  context.method = View(request.method_string());
  context.target = View(request.target());
  context.host = View(request[http::field::host]);
  context.repeatedHost = request.count(http::field::host) > 1;
  context.range = View(request[http::field::range]);
  context.ifModifiedSince = View(request[http::field::if_modified_since]);
  context.ifRange = View(request[http::field::if_range]);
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
  // A body over the limit still gets its request answered; the connection
  // then ends, as the rest of that body cannot be told from a next request.
  // The limit is only checked once the whole header has been read.
  bodyLeft_ = ec == http::error::body_limit;
  if (ec && !bodyLeft_) {
    Close();
    return;
  }
  const auto& request = parser_->get();
  keepAlive_ = request.keep_alive() && !bodyLeft_;
  headRequest_ = request.method() == http::verb::head;
  version_ = request.version();
  requestDone_ = Clock::now();
  if (listener_.Options().accessLog != nullptr) requestTime_ = std::chrono::system_clock::now();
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
  // Idle too long, request too slow, the client stopped taking its response,
  // or the lingering after a refused body is over.
  Close();
}

void HttpConnection::Respond(HttpContext& context, std::span<char> bodyBuffer) {
  body_.Take(context.file);
  context.file = -1;
  status_ = context.status;
  const bool withBody = IsSuccess(status_) && body_.IsOpen() && !headRequest_;
  const std::size_t firstBlock = withBody ? ReadBodyStart(context, bodyBuffer) : 0;
  if (!IsSuccess(status_)) body_.Close();

  response_.emplace(static_cast<http::status>(status_), version_);
  auto& response = *response_;
  ResponseHead::Fill(response, context, status_);
  response.keep_alive(keepAlive_);
  response.body().data = firstBlock > 0 ? bodyBuffer.data() : nullptr;
  response.body().size = firstBlock;
  bodyLength_ = withBody && IsSuccess(status_) ? context.contentLength : 0;
  headWritten_ = false;
  body_.Expect(context.bodyOffset, bodyLength_, firstBlock);
  response.body().more = bodyLength_ > firstBlock;

  state_ = State::Writing;
  if (!socket_.is_open()) {
    asio::post(socket_.get_executor(), [self = shared_from_this()] { self->Finish(false); });
    return;
  }
  serializer_.emplace(response);
  // Without a first block the head goes out on its own, then the file.
  Write(firstBlock == 0 && response.body().more);
}

std::size_t HttpConnection::ReadBodyStart(const HttpContext& context, std::span<char> bodyBuffer) {
  // A body that fits in the block goes out with the head in one write; a
  // larger one is sent from the file alone, after the head, and only its
  // first byte is read here. Either way a file that cannot be read before
  // the body begins still gets a proper 500.
  const bool fits = context.contentLength <= bodyBuffer.size();
  const std::size_t probe = fits ? static_cast<std::size_t>(context.contentLength) : 1;
  if (!body_.Read(bodyBuffer.data(), probe, context.bodyOffset)) {
    status_ = 500;
    return 0;
  }
  return fits ? probe : 0;
}

void HttpConnection::Write(bool headAlone) {
  // Most often the socket takes the head and the first block at once (and
  // the rest of the file after them): no wait, and no timer to arm.
  if (nonBlocking_ && WriteAtOnce(headAlone)) return;
  ArmTimer(Clock::now() + listener_.Options().sendStallTimeout);
  auto written = [self = shared_from_this()](boost::system::error_code ec, std::size_t) {
    self->OnHeadWritten(ec);
  };
  if (headAlone)
    http::async_write_header(socket_, *serializer_, std::move(written));
  else
    http::async_write(socket_, *serializer_, std::move(written));
}

bool HttpConnection::WriteAtOnce(bool headAlone) {
  boost::system::error_code ec;
  if (headAlone)
    WriteHeadBeforeFile(ec);
  else
    http::write(socket_, *serializer_, ec);
  if (ec == http::error::need_buffer || (headAlone && !ec)) {
    headWritten_ = true;
    SendRestOfFile();
    return true;
  }
  if (ec != asio::error::would_block) {
    headWritten_ = !ec;
    Finish(!ec);
    return true;
  }
  // The rest goes out as the client takes it, from where this write stopped.
  return false;
}

void HttpConnection::WriteHeadBeforeFile(boost::system::error_code& ec) {
  // Marked as more to come, so that the head leaves in one packet with the
  // file's first bytes rather than on its own.
  serializer_->split(true);
  while (!ec && !serializer_->is_header_done()) {
    serializer_->next(ec, [this](boost::system::error_code& error, const auto& buffers) {
      const std::size_t sent = socket_.send(buffers, MSG_MORE, error);
      serializer_->consume(sent);
    });
  }
}

void HttpConnection::OnHeadWritten(boost::system::error_code ec) {
  headWritten_ = (!ec || ec == http::error::need_buffer) && state_ == State::Writing;
  if (headWritten_ && (ec == http::error::need_buffer || body_.HasMore())) {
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
  switch (body_.Send(socket_.native_handle())) {
    case FileBody::Progress::Done:
      Finish(true);
      return;
    case FileBody::Progress::SocketFull:
      // Each wait gets the stall time anew: a slow client that keeps taking
      // its response is not cut off, one that takes nothing is.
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
    case FileBody::Progress::Failed:
      // The file shrank or a read failed after the body began: the response
      // cannot be completed, so the connection ends it.
      Finish(false);
      return;
  }
}

void HttpConnection::Finish(bool completed) {
  ++timerGeneration_;
  timer_.cancel();
  body_.Close();
  serializer_.reset();
  response_.reset();
  if (listener_.Options().accessLog != nullptr) WriteAccessLine(completed);
  const bool writing = state_ == State::Writing;
  const bool keepOpen = completed && keepAlive_ && writing;
  if (!keepOpen && state_ != State::Closed) {
    if (completed && writing && bodyLeft_) {
      Linger();
    } else {
      boost::system::error_code ignored;
      socket_.shutdown(asio::ip::tcp::socket::shutdown_send, ignored);
      Close();
    }
  }
  listener_.ResponseDone();
  if (keepOpen) ReadRequest();
}

void HttpConnection::WriteAccessLine(bool completed) const {
  if (!parser_) return;
  const auto& request = parser_->get();
  AccessLogLine line;
  line.when = requestTime_;
  line.method = View(request.method_string());
  line.target = View(request.target());
  line.status = status_;
  line.bodyBytes = bodyLength_;
  if (!completed) line.bodyBytes = headWritten_ ? body_.Sent() : 0;
  line.milliseconds =
      std::chrono::duration<double, std::milli>(Clock::now() - requestDone_).count();
  line.completed = completed;
  line.WriteTo(listener_.Options().accessLog);
  listener_.ScheduleFlush();
}

void HttpConnection::Linger() {
  state_ = State::Lingering;
  boost::system::error_code ignored;
  socket_.shutdown(asio::ip::tcp::socket::shutdown_send, ignored);
  ArmTimer(Clock::now() + listener_.Options().lingerTimeout);
  DropMore();
}

void HttpConnection::DropMore() {
  buffer_.clear();
  socket_.async_read_some(buffer_.prepare(std::min<std::size_t>(buffer_.max_size(), 16384)),
                          [self = shared_from_this()](boost::system::error_code ec, std::size_t) {
                            if (self->state_ != State::Lingering) return;
                            if (ec) {
                              self->Close();
                              return;
                            }
                            self->DropMore();
                          });
}

void HttpConnection::Close() {
  if (state_ == State::Closed) return;
  state_ = State::Closed;
  ++timerGeneration_;
  boost::system::error_code ignored;
  timer_.cancel();
  socket_.close(ignored);
}

}  // namespace velmora::server
