#include "server/HttpConnection.h"

#include <sys/socket.h>
#include <sys/uio.h>

#include <algorithm>
#include <array>
#include <boost/asio/post.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/read.hpp>
#include <cerrno>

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
  head_.reserve(kHeadCapacity);
  listener_.Register(*this);
}

HttpConnection::~HttpConnection() { listener_.Forget(*this); }

void HttpConnection::Start() {
  // Responses are written as far as the socket takes them at once, which
  // must never block the one thread that serves every connection.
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
  context.ifNoneMatch = View(request[http::field::if_none_match]);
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

  ResponseHead::Write(head_, context, status_, version_, keepAlive_);
  headSent_ = 0;
  block_ = bodyBuffer.first(firstBlock);
  blockSent_ = 0;
  bodyLength_ = withBody && IsSuccess(status_) ? context.contentLength : 0;
  headWritten_ = false;
  body_.Expect(context.bodyOffset, bodyLength_, firstBlock);

  state_ = State::Writing;
  if (!socket_.is_open()) {
    asio::post(socket_.get_executor(), [self = shared_from_this()] { self->Finish(false); });
    return;
  }
  WriteHead();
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

bool HttpConnection::MakeNonBlocking() {
  if (nonBlocking_) return true;
  boost::system::error_code ec;
  socket_.native_non_blocking(true, ec);
  nonBlocking_ = !ec;
  return nonBlocking_;
}

void HttpConnection::WriteHead() {
  if (state_ != State::Writing || !MakeNonBlocking()) {
    Finish(false);
    return;
  }
  // Most often the socket takes the head and the first block in one call
  // (and the rest of the file after them): no wait, and no timer to arm.
  // When the file follows, the head is marked as more to come, so that it
  // leaves in one packet with the file's first bytes rather than on its own.
  const int flags = MSG_NOSIGNAL | (body_.HasMore() ? MSG_MORE : 0);
  while (headSent_ < head_.size() || blockSent_ < block_.size()) {
    std::array<iovec, 2> parts{};
    std::size_t count = 0;
    if (headSent_ < head_.size())
      parts[count++] = {head_.data() + headSent_, head_.size() - headSent_};
    if (blockSent_ < block_.size())
      parts[count++] = {block_.data() + blockSent_, block_.size() - blockSent_};
    msghdr message{};
    message.msg_iov = parts.data();
    message.msg_iovlen = count;
    const ssize_t sent = ::sendmsg(socket_.native_handle(), &message, flags);
    if (sent < 0 && errno == EINTR) continue;
    if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      WhenWritable([](HttpConnection& connection) { connection.WriteHead(); });
      return;
    }
    if (sent <= 0) {
      Finish(false);
      return;
    }
    auto left = static_cast<std::size_t>(sent);
    const std::size_t ofHead = std::min(left, head_.size() - headSent_);
    headSent_ += ofHead;
    blockSent_ += left - ofHead;
  }
  headWritten_ = true;
  if (body_.HasMore()) {
    SendRestOfFile();
    return;
  }
  Finish(true);
}

void HttpConnection::WhenWritable(void (*next)(HttpConnection&)) {
  // Each wait gets the stall time anew: a slow client that keeps taking its
  // response is not cut off, one that takes nothing is.
  ArmTimer(Clock::now() + listener_.Options().sendStallTimeout);
  socket_.async_wait(asio::socket_base::wait_write,
                     [self = shared_from_this(), next](boost::system::error_code ec) {
                       if (ec) {
                         self->Finish(false);
                         return;
                       }
                       next(*self);
                     });
}

void HttpConnection::SendRestOfFile() {
  if (state_ != State::Writing || !MakeNonBlocking()) {
    Finish(false);
    return;
  }
  switch (body_.Send(socket_.native_handle())) {
    case FileBody::Progress::Done:
      Finish(true);
      return;
    case FileBody::Progress::SocketFull:
      WhenWritable([](HttpConnection& connection) { connection.SendRestOfFile(); });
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
