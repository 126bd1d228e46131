#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/parser.hpp>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "server/DroppedBody.h"
#include "server/FileBody.h"
#include "server/HttpContext.h"

namespace velmora::server {

class HttpListener;

// One client connection of the listener. It reads a request (its body
// dropped as it arrives), waits in the listener's queue until its turn,
// writes the response (ResponseHead's text and the first block of the
// FileBody in one call, the rest with sendfile), and then reads the next
// request if the client keeps the connection alive. Each phase has its
// deadline: idle, header, send stall and linger (HttpServerOptions).
// Everything runs on the listener's thread.
class HttpConnection : public std::enable_shared_from_this<HttpConnection> {
 public:
  HttpConnection(HttpListener& listener, boost::asio::ip::tcp::socket socket);
  ~HttpConnection();
  HttpConnection(const HttpConnection&) = delete;
  HttpConnection& operator=(const HttpConnection&) = delete;

  void Start();
  bool IsOpen() const { return state_ != State::Closed; }
  // Fills in the request part of `context` from the request read last; the
  // views stay valid until this connection's response is done.
  void DescribeRequest(HttpContext& context) const;
  // Writes the response `context` describes, taking over its file; tells the
  // listener ResponseDone once the response is written or given up. A
  // response that the socket takes whole at once is done before Respond
  // returns; any other completes later, on the listener's loop.
  void Respond(HttpContext& context, std::span<char> bodyBuffer);
  void Close();

 private:
  enum class State { Reading, Queued, Writing, Lingering, Closed };
  using Clock = std::chrono::steady_clock;

  void ReadRequest();
  void OnRead(boost::system::error_code ec);
  void ArmTimer(Clock::time_point when);
  void OnTimer();
  // Reads the start of the body into `bodyBuffer` and returns how much of it
  // goes out with the head; sets the status to 500 when the file cannot be read.
  std::size_t ReadBodyStart(const HttpContext& context, std::span<char> bodyBuffer);
  // The socket never blocks from here on; false when it cannot be made so.
  bool MakeNonBlocking();
  // Writes what is left of the head and the first block, then the rest of the file.
  void WriteHead();
  // Runs `next` once the socket takes more, within the send stall time.
  void WhenWritable(void (*next)(HttpConnection&));
  void SendRestOfFile();
  void Finish(bool completed);
  void WriteAccessLine(bool completed) const;
  // Half-closes, then reads and drops what the client still sends, so that
  // closing with unread data does not reset the answer away.
  void Linger();
  void DropMore();

  HttpListener& listener_;
  boost::asio::ip::tcp::socket socket_;
  boost::asio::steady_timer timer_;
  unsigned timerGeneration_ = 0;
  State state_ = State::Reading;
  Clock::time_point readStart_;

  boost::beast::flat_buffer buffer_;
  std::optional<boost::beast::http::request_parser<DroppedBody>> parser_;
  bool keepAlive_ = false;
  bool headRequest_ = false;
  // The request's body was over the limit and is not all read.
  bool bodyLeft_ = false;
  unsigned version_ = 11;

  // The response's head as sent, and how much of it and of the body's first
  // block (in the listener's body buffer) the socket has taken.
  static constexpr std::size_t kHeadCapacity = 512;
  std::string head_;
  std::size_t headSent_ = 0;
  std::span<char> block_;
  std::size_t blockSent_ = 0;
  FileBody body_;
  // The socket never blocks: writes and sendfile return when it is full.
  bool nonBlocking_ = false;

  // For the access log.
  unsigned status_ = 0;
  std::uint64_t bodyLength_ = 0;
  bool headWritten_ = false;
  Clock::time_point requestDone_;
  std::chrono::system_clock::time_point requestTime_;
};

}  // namespace velmora::server
