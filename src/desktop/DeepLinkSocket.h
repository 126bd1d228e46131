#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "storage/DataDirectoryLayout.h"

namespace velmora::device {

// The local control socket through which `open-link` hands a deep link to the
// shell that runs with a data directory: "{dir}/control.sock", mode 0600,
// accepting only peers of the same user (checked with SO_PEERCRED; the client
// checks the listener the same way). One line per connection: the link, then
// the answer "ok" or "refused". A link is taken only when it is an absolute
// URL (see DesktopDevice::HasUriScheme).
//
// Threads: connections are served on the socket's own thread, each on its own
// time-out, so a client that connects and sends nothing delays no other;
// `onLink` runs there, one link at a time, and must hand the link on (to the
// main-thread queue).
class DeepLinkSocket {
 public:
  static constexpr const char* kFileName = storage::DataDirectoryLayout::kControlSocket.data();
  static constexpr size_t kMaxLinkBytes = 8192;

  explicit DeepLinkSocket(std::function<void(const std::string& url)> onLink);
  ~DeepLinkSocket();  // stops the thread and removes the socket file
  DeepLinkSocket(const DeepLinkSocket&) = delete;
  DeepLinkSocket& operator=(const DeepLinkSocket&) = delete;

  // Binds the socket in `directory`, replacing a stale one (the caller makes
  // sure no other shell uses the directory), and starts serving. "" on
  // success, otherwise the reason.
  std::string Listen(const std::filesystem::path& directory);

  // Client side: delivers `url` to the shell listening in `directory`.
  // True when that shell took the link; otherwise `error` names why.
  static bool Deliver(const std::filesystem::path& directory, const std::string& url,
                      std::string& error);

  // A link fit to hand on: one line, not longer than kMaxLinkBytes, and an
  // absolute URL.
  static bool IsDeliverable(const std::string& url);

 private:
  struct Waiting;
  void Serve();
  void Accept(std::vector<Waiting>& waiting);
  // Reads what `connection` sent; true once it is answered (or gone).
  bool Read(Waiting& connection);
  void Answer(int connection, const std::string& url);

  std::function<void(const std::string&)> onLink_;
  std::filesystem::path path_;
  int listenFd_ = -1;
  int wakeFds_[2] = {-1, -1};
  std::thread thread_;
};

}  // namespace velmora::device
