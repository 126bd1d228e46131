#pragma once

#include <atomic>
#include <boost/asio.hpp>
#include <thread>
#include <vector>

namespace velmora::bench {

// Serves the benchmark's page (cross-origin isolated) on /bench.html and, on
// /echo, a WebSocket that echoes "e", counts "o" silently and answers "end"
// with "done". One thread per connection; loopback only.
class PeerServer {
 public:
  PeerServer();
  ~PeerServer();
  PeerServer(const PeerServer&) = delete;
  PeerServer& operator=(const PeerServer&) = delete;
  unsigned short Port() const { return port_; }

 private:
  void Accept();
  void Serve(boost::asio::ip::tcp::socket socket);

  boost::asio::io_context io_;
  boost::asio::ip::tcp::acceptor acceptor_;
  unsigned short port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
  std::vector<std::thread> connections_;
};

}  // namespace velmora::bench
