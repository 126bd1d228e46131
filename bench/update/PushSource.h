#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace velmora::bench {

// Two versions of a web bundle of `files` incompressible files, of which the
// first `changedShare` of the bytes differ in the second, laid out as a
// static host serves a differential push: ROOT/v1.zip (what the player
// has), ROOT/v2/build.zip, ROOT/v2/manifest.json and ROOT/v2/build/... .
struct PushBundles {
  std::uint64_t bundleBytes = 0;
  std::uint64_t changedBytes = 0;
  std::uint64_t archiveBytes = 0;
};
PushBundles MakePushBundles(const std::filesystem::path& root, std::size_t files,
                            std::size_t fileBytes, double changedShare);

// A static file server on a free 127.0.0.1 port that counts the body bytes
// it sends: one thread per connection, each answer closes its connection.
// Only for the benchmark: no ranges, no methods but GET.
class CountingFileServer {
 public:
  explicit CountingFileServer(std::filesystem::path root);
  ~CountingFileServer();
  CountingFileServer(const CountingFileServer&) = delete;
  CountingFileServer& operator=(const CountingFileServer&) = delete;

  std::string Url(const std::string& target) const;
  std::uint64_t BytesSent() const { return bytes_; }
  std::uint64_t Requests() const { return requests_; }
  void ResetCounts() {
    bytes_ = 0;
    requests_ = 0;
  }

 private:
  void Serve(int fd);

  std::filesystem::path root_;
  int listenFd_ = -1;
  unsigned short port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<std::uint64_t> bytes_{0};
  std::atomic<std::uint64_t> requests_{0};
  std::thread acceptor_;
  std::vector<std::thread> connections_;
};

}  // namespace velmora::bench
