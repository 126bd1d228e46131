#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>
#include <chrono>
#include <string>
#include <string_view>

namespace velmora::testing {

using TestResponse = boost::beast::http::response<boost::beast::http::string_body>;

// A blocking HTTP/1.1 client on one loopback connection. Every read and
// write gives up after a generous time-out instead of hanging the test.
class TestHttpClient {
 public:
  static constexpr std::chrono::seconds kTimeout{15};

  // A non-zero `receiveBuffer` shrinks the socket's receive buffer before it
  // connects, so that a client that stops reading holds the server at once.
  explicit TestHttpClient(int port, int receiveBuffer = 0);
  TestHttpClient(const TestHttpClient&) = delete;
  TestHttpClient& operator=(const TestHttpClient&) = delete;

  // One GET on a fresh connection.
  static TestResponse Get(int port, std::string_view target);

  void Send(std::string_view raw);
  // As Send, but false when the server ends the connection before it has
  // taken everything (a request it refuses part-way).
  bool TrySend(std::string_view raw);
  void SendGet(std::string_view target, std::string_view method = "GET");
  // The server's own address and port, as a browser names it in Host.
  std::string HostHeader() const;
  // Throws boost::system::system_error on a closed connection or time-out.
  TestResponse ReadResponse(bool headRequest = false);
  // True when the server closes the connection without sending anything
  // more; false when bytes arrive or the time-out passes first.
  bool ClosedByServer();
  // True while the server has neither closed the connection nor sent anything.
  bool OpenAndSilent();
  int NativeHandle() { return socket_.native_handle(); }

 private:
  boost::asio::io_context io_;
  boost::asio::ip::tcp::socket socket_{io_};
  boost::beast::flat_buffer buffer_;
  int port_ = 0;
};

}  // namespace velmora::testing
