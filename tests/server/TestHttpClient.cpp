/*
 * Speaks HTTP to a server on the loopback address over one blocking socket. Requests go out as raw
 * text, and answers are parsed through buffer_, which outlives each call because a read can take
 * in more than one response. The two connection checks therefore look at buffer_ before they ask
 * the socket.
 */
#include "server/TestHttpClient.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <boost/asio/error.hpp>
#include <boost/asio/ip/address_v4.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>

namespace velmora::testing {

namespace asio = boost::asio;
namespace http = boost::beast::http;

TestHttpClient::TestHttpClient(int port, int receiveBuffer) : port_(port) {
  // The size has to be set before connecting, since TCP settles its window scaling in the
  // handshake. Without this branch, connect opens the socket itself.
  if (receiveBuffer > 0) {
    socket_.open(asio::ip::tcp::v4());
    ::setsockopt(socket_.native_handle(), SOL_SOCKET, SO_RCVBUF, &receiveBuffer,
                 sizeof receiveBuffer);
  }
  socket_.connect({asio::ip::address_v4::loopback(), static_cast<unsigned short>(port)});
  timeval tv{kTimeout.count(), 0};
  ::setsockopt(socket_.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  ::setsockopt(socket_.native_handle(), SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

TestResponse TestHttpClient::Get(int port, std::string_view target) {
  TestHttpClient client(port);
  client.SendGet(target);
  return client.ReadResponse();
}

std::string TestHttpClient::HostHeader() const { return "127.0.0.1:" + std::to_string(port_); }

void TestHttpClient::Send(std::string_view raw) {
  asio::write(socket_, asio::buffer(raw.data(), raw.size()));
}

bool TestHttpClient::TrySend(std::string_view raw) {
  boost::system::error_code error;
  asio::write(socket_, asio::buffer(raw.data(), raw.size()), error);
  if (!error) return true;
  // Both errors mean the peer has gone, which the caller expects; anything else is thrown.
  if (error == asio::error::broken_pipe || error == asio::error::connection_reset) return false;
  throw boost::system::system_error(error);
}

void TestHttpClient::SendGet(std::string_view target, std::string_view method) {
  std::string request(method);
  request.append(" ")
      .append(target)
      .append(" HTTP/1.1\r\nHost: ")
      .append(HostHeader())
      .append("\r\n\r\n");
  Send(request);
}

TestResponse TestHttpClient::ReadResponse(bool headRequest) {
  http::response_parser<http::string_body> parser;
  parser.body_limit(boost::none);
  // An answer to HEAD may carry a Content-Length with no body after it, so the parser must be told
  // not to wait for one.
  parser.skip(headRequest);
  http::read(socket_, buffer_, parser);
  return parser.release();
}

bool TestHttpClient::ClosedByServer() {
  if (buffer_.size() > 0) return false;
  char byte;
  // A plain recv waits up to kTimeout and consumes the byte it gets, so after a false answer the
  // stream may no longer start at a response. A reset counts as closed, a time-out does not.
  const ssize_t n = ::recv(socket_.native_handle(), &byte, 1, 0);
  return n == 0 || (n < 0 && errno == ECONNRESET);
}

bool TestHttpClient::OpenAndSilent() {
  if (buffer_.size() > 0) return false;
  char byte;
  // Peeking leaves an arrived byte for ReadResponse, and MSG_DONTWAIT makes an idle connection
  // answer EAGAIN at once. A result of 0 means closed, hence false.
  const ssize_t n = ::recv(socket_.native_handle(), &byte, 1, MSG_DONTWAIT | MSG_PEEK);
  return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
}

}  // namespace velmora::testing
