#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "demo/StepGate.h"
#include "update/BundlePacker.h"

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

// A web bundle as `pack` published it: served from the pack's folder under
// `path`, and advertised with the fields of its versions.json.
struct PackedBundle {
  int version = 0;
  std::string path;  // the request path of the pack's folder: "/packs/3"
  std::filesystem::path folder;
  update::BundlePacker::Published published;
  std::set<std::string> names;  // what may be served: the pack's own files, by relative path

  static constexpr std::string_view kPrefix = "/packs/";
  // The request path a pack of `version` is served under.
  static std::string PathOf(int version) { return std::string(kPrefix) + std::to_string(version); }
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

  // From now on the versions answer advertises `pack` (its version and the
  // fields of its versions.json) instead of the catalog's bundle archive.
  // Packs published before stay served, so a download under way ends well.
  // Safe from any thread.
  void PublishBundle(PackedBundle pack);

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
  Answer VersionsAnswer() const;
  // A file of a published pack, or nullopt when `path` names none.
  std::optional<Answer> PackFile(const std::string& path) const;

  boost::asio::io_context io_;
  boost::asio::ip::tcp::acceptor acceptor_;
  std::thread thread_;
  std::string host_;
  unsigned short port_ = 0;
  mutable std::mutex mutex_;  // guards what follows; read on the I/O thread
  DemoCatalog catalog_;
  std::map<std::string, PackedBundle> packs_;  // by path
  const PackedBundle* current_ = nullptr;      // the one advertised
  StepHandler onStep_;
};

}  // namespace velmora::demo
