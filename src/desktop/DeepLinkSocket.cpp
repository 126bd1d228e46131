#include "desktop/DeepLinkSocket.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace velmora::device {

namespace {

// A connection that sends nothing is dropped after kServeTimeoutMs; a client
// waits longer than that for its answer, so one stalled peer delays it but
// does not make it fail.
constexpr int kServeTimeoutMs = 2000;
constexpr int kAnswerTimeoutMs = 10000;

// The socket's address; a path too long for sun_path is reached through the
// directory's descriptor in /proc, so deep data directories work too.
struct Address {
  sockaddr_un addr{};
  int dirFd = -1;
  ~Address() {
    if (dirFd >= 0) close(dirFd);
  }
};

bool MakeAddress(const std::filesystem::path& directory, Address& address, std::string& error) {
  address.addr.sun_family = AF_UNIX;
  std::string path = (directory / DeepLinkSocket::kFileName).string();
  if (path.size() >= sizeof(address.addr.sun_path)) {
    address.dirFd = open(directory.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (address.dirFd < 0) {
      error = directory.string() + ": " + std::strerror(errno);
      return false;
    }
    path = "/proc/self/fd/" + std::to_string(address.dirFd) + "/" + DeepLinkSocket::kFileName;
  }
  std::memcpy(address.addr.sun_path, path.c_str(), path.size() + 1);
  return true;
}

bool SameUser(int fd) {
  ucred credentials{};
  socklen_t length = sizeof(credentials);
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) return false;
  return credentials.uid == geteuid();
}

// Reads until a newline; false on time-out, end of stream before it, or too much.
bool ReadLine(int fd, std::string& line, size_t limit, int timeoutMs) {
  line.clear();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  char buffer[1024];
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline - std::chrono::steady_clock::now())
                    .count();
    if (left <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    int ready = poll(&p, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    ssize_t n = recv(fd, buffer, sizeof(buffer), 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    line.append(buffer, static_cast<size_t>(n));
    size_t newline = line.find('\n');
    if (newline != std::string::npos) {
      line.resize(newline);
      return true;
    }
    if (line.size() > limit) return false;
  }
}

bool WriteAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

DeepLinkSocket::DeepLinkSocket(std::function<void(const std::string& url)> onLink)
    : onLink_(std::move(onLink)) {}

DeepLinkSocket::~DeepLinkSocket() {
  if (thread_.joinable()) {
    char byte = 1;
    [[maybe_unused]] ssize_t n = write(wakeFds_[1], &byte, 1);
    thread_.join();
  }
  for (int fd : {listenFd_, wakeFds_[0], wakeFds_[1]}) {
    if (fd >= 0) close(fd);
  }
  if (!path_.empty()) {
    std::error_code ec;
    std::filesystem::remove(path_, ec);
  }
}

bool DeepLinkSocket::IsDeliverable(const std::string& url) {
  return !url.empty() && url.size() <= kMaxLinkBytes && url.find('\n') == std::string::npos &&
         url.find('\r') == std::string::npos && url.find('\0') == std::string::npos;
}

std::string DeepLinkSocket::Listen(const std::filesystem::path& directory) {
  Address address;
  std::string error;
  if (!MakeAddress(directory, address, error)) return error;
  const std::filesystem::path path = directory / kFileName;
  std::error_code ec;
  std::filesystem::remove(path, ec);

  listenFd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listenFd_ < 0) return std::string("socket: ") + std::strerror(errno);
  if (bind(listenFd_, reinterpret_cast<sockaddr*>(&address.addr), sizeof(address.addr)) != 0) {
    return path.string() + ": " + std::strerror(errno);
  }
  path_ = path;
  // The directory is private already; the socket itself is the user's alone too.
  if (chmod(path.c_str(), 0600) != 0) return path.string() + ": " + std::strerror(errno);
  if (listen(listenFd_, 8) != 0) return std::string("listen: ") + std::strerror(errno);
  if (pipe2(wakeFds_, O_CLOEXEC) != 0) return std::string("pipe: ") + std::strerror(errno);
  thread_ = std::thread([this] { Serve(); });
  return "";
}

void DeepLinkSocket::Serve() {
  for (;;) {
    pollfd fds[2] = {{listenFd_, POLLIN, 0}, {wakeFds_[0], POLLIN, 0}};
    int ready = poll(fds, 2, -1);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents != 0) return;
    if ((fds[0].revents & POLLIN) == 0) continue;
    int connection = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) continue;
    ServeOne(connection);
    close(connection);
  }
}

void DeepLinkSocket::ServeOne(int connection) {
  if (!SameUser(connection)) {
    WriteAll(connection, "refused\n");
    return;
  }
  std::string url;
  if (!ReadLine(connection, url, kMaxLinkBytes, kServeTimeoutMs) || !IsDeliverable(url)) {
    WriteAll(connection, "refused\n");
    return;
  }
  try {
    if (onLink_) onLink_(url);
  } catch (...) {
    WriteAll(connection, "refused\n");
    return;
  }
  WriteAll(connection, "ok\n");
}

bool DeepLinkSocket::Deliver(const std::filesystem::path& directory, const std::string& url,
                             std::string& error) {
  if (!IsDeliverable(url)) {
    error = "the link must be one line of at most " + std::to_string(kMaxLinkBytes) + " bytes";
    return false;
  }
  Address address;
  if (!MakeAddress(directory, address, error)) return false;
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    error = std::string("socket: ") + std::strerror(errno);
    return false;
  }
  struct Closer {
    int fd;
    ~Closer() { close(fd); }
  } closer{fd};
  if (connect(fd, reinterpret_cast<sockaddr*>(&address.addr), sizeof(address.addr)) != 0) {
    int e = errno;
    if (e == ENOENT || e == ECONNREFUSED) {
      error = "no shell is running with the data directory " + directory.string();
    } else {
      error = (directory / kFileName).string() + ": " + std::strerror(e);
    }
    return false;
  }
  // A link may carry a payment reference: it goes only to our own user's shell.
  if (!SameUser(fd)) {
    error = "the shell at " + directory.string() + " belongs to another user";
    return false;
  }
  std::string reply;
  if (!WriteAll(fd, url + "\n") || !ReadLine(fd, reply, 64, kAnswerTimeoutMs)) {
    error = "the shell at " + directory.string() + " did not answer";
    return false;
  }
  if (reply != "ok") {
    error = "the shell at " + directory.string() + " refused the link";
    return false;
  }
  return true;
}

}  // namespace velmora::device
