#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "demo/StepGate.h"

namespace velmora::demo {

// What the demo backend publishes.
struct DemoCatalog {
  struct Item {
    std::string name;     // the game type, or "build" for the web bundle
    std::string title;    // shown by the sample lobby
    int version = 1;      // a whole number; published as a decimal text
    std::string archive;  // the ZIP bytes
  };
  Item bundle;
  std::vector<Item> games;
  std::string apkVersionCode;  // what the versions endpoint reports
  std::string apk;             // the application package's bytes
};

// A backend for the demo on a loopback address: the versions endpoint, the
// web-bundle archive, the game archives and their list, the application
// package, and the walk-through's step reports (POSTed with the run's secret
// in the body; a GET of /demo/step?name= arrives without one). One I/O
// thread; requests are answered from memory.
class DemoBackend {
 public:
  using StepHandler = std::function<void(const StepReport& step)>;

  DemoBackend();
  ~DemoBackend();
  DemoBackend(const DemoBackend&) = delete;
  DemoBackend& operator=(const DemoBackend&) = delete;

  // Binds host:port; false when the address is taken or unusable.
  bool Listen(const std::string& host, unsigned short port);
  // "http://host:port", once listening.
  std::string BaseUrl() const;

  // Starts answering. `onStep` runs on the backend's thread for every step
  // that a page reports.
  void Serve(DemoCatalog catalog, StepHandler onStep);
  void Stop();

  // Routes, by request target (path and query): status, content type, body.
  struct Answer {
    unsigned status = 404;
    std::string contentType = "text/plain; charset=utf-8";
    std::string body;
    bool crossOrigin = false;  // readable by pages of other origins
    bool paced = false;        // sent in small pieces, as over a phone's network
  };
  Answer Route(const std::string& target) const;
  // A POST to `target` with `body`: only step reports are taken.
  Answer RoutePost(const std::string& target, const std::string& body) const;

 private:
  void Accept();
  void ReportStep(const StepReport& step) const;

  boost::asio::io_context io_;
  boost::asio::ip::tcp::acceptor acceptor_;
  std::thread thread_;
  std::string host_;
  unsigned short port_ = 0;
  DemoCatalog catalog_;
  StepHandler onStep_;
};

}  // namespace velmora::demo
