/*
 * Passes a link from one process to a running shell over a Unix socket in the data directory, one
 * line each way: the URL, then "ok" or "refused". Listen binds the socket and starts a thread in
 * Serve, which polls the listener, a wake pipe and the open connections together and leaves the
 * work on them to Accept, Read and Answer. Deliver is the client side and shares the address, user
 * and link checks with the server. The link callback runs on the serving thread, not on the
 * caller's.
 */
#include "desktop/DeepLinkSocket.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "desktop/DesktopDevice.h"

namespace velmora::device {

namespace {

// A connection that sends no whole line is refused kServeTimeoutMs after it
// came, each on its own clock; a client waits longer than that for its answer.
constexpr int kServeTimeoutMs = 2000;
// Counted from when the link has been sent, so it also covers the time the shell's link handler
// takes.
constexpr int kAnswerTimeoutMs = 10000;
// Connections read at once; one more is refused at once rather than kept waiting.
constexpr size_t kMaxWaiting = 32;

// The socket's address; a path too long for sun_path is reached through the
// directory's descriptor in /proc, so deep data directories work too.
struct Address {
  sockaddr_un addr{};
  // Must stay open until bind or connect has used the address, since the /proc path goes through
  // it.
  int dirFd = -1;
  ~Address() {
    if (dirFd >= 0) close(dirFd);
  }
};

bool MakeAddress(const std::filesystem::path& directory, Address& address, std::string& error) {
  address.addr.sun_family = AF_UNIX;
  std::string path = (directory / DeepLinkSocket::kFileName).string();
  // sun_path holds 108 bytes on Linux including the final NUL, so a path of 107 bytes fits and one
  // of 108 takes the detour.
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
  // The kernel supplies these credentials, not the peer; when they cannot be read, the peer counts
  // as another user.
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) return false;
  return credentials.uid == geteuid();
}

// Reads until a newline; false on time-out, end of stream before it, or too much.
bool ReadLine(int fd, std::string& line, size_t limit, int timeoutMs) {
  line.clear();
  // One deadline covers the whole line, so a peer that sends a byte at a time cannot stretch it.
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

bool IsShortLine(const std::string& url) {
  return !url.empty() && url.size() <= DeepLinkSocket::kMaxLinkBytes &&
         url.find('\n') == std::string::npos && url.find('\r') == std::string::npos &&
         url.find('\0') == std::string::npos;
}

bool WriteAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    // send may take only part of the text, hence the loop. MSG_NOSIGNAL turns a peer that has gone
    // into an error here instead of a SIGPIPE, which by default ends the process.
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
  // The thread polls the listener and the pipe, so it is woken and joined before they are closed.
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
  return IsShortLine(url) && DesktopDevice::HasUriScheme(url);
}

std::string DeepLinkSocket::Listen(const std::filesystem::path& directory) {
  Address address;
  std::string error;
  if (!MakeAddress(directory, address, error)) return error;
  const std::filesystem::path path = directory / kFileName;
  std::error_code ec;
  // bind fails with EADDRINUSE when the name exists, as it does after a run that ended without its
  // destructor.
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

struct DeepLinkSocket::Waiting {
  int fd = -1;
  std::string line;
  std::chrono::steady_clock::time_point deadline;
};

void DeepLinkSocket::Serve() {
  std::vector<Waiting> waiting;
  std::vector<pollfd> fds;
  for (;;) {
    const auto now = std::chrono::steady_clock::now();
    // -1 lets poll wait without limit; with connections open it becomes the time to the nearest
    // deadline.
    int timeout = -1;
    for (Waiting& connection : waiting) {
      if (connection.deadline <= now) {
        WriteAll(connection.fd, "refused\n");
        close(connection.fd);
        connection.fd = -1;
        continue;
      }
      // Rounded up: 0.4 ms left would otherwise become 0, and poll would return at once over and
      // over until the deadline.
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(connection.deadline - now);
      const int leftMs = static_cast<int>(left.count());
      timeout = timeout < 0 ? leftMs : std::min(timeout, leftMs);
    }
    std::erase_if(waiting, [](const Waiting& connection) { return connection.fd < 0; });
    // The listener is at 0 and the wake pipe at 1, so waiting[i] has its entry at i + 2.
    fds.assign({{listenFd_, POLLIN, 0}, {wakeFds_[0], POLLIN, 0}});
    for (const Waiting& connection : waiting) fds.push_back({connection.fd, POLLIN, 0});
    if (poll(fds.data(), fds.size(), timeout) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    // Shutdown goes before pending links: connections still open are closed without an answer.
    if (fds[1].revents != 0) break;
    for (size_t i = 0; i < waiting.size(); ++i) {
      if (fds[i + 2].revents == 0 || !Read(waiting[i])) continue;
      close(waiting[i].fd);
      // Only marked here and erased after the loop, so that waiting and fds keep the same
      // positions while it runs.
      waiting[i].fd = -1;
    }
    std::erase_if(waiting, [](const Waiting& connection) { return connection.fd < 0; });
    // Comes last because a new connection has no entry in fds yet, and after the erase so that
    // finished ones no longer count towards kMaxWaiting.
    if ((fds[0].revents & POLLIN) != 0) Accept(waiting);
  }
  for (const Waiting& connection : waiting) close(connection.fd);
}

void DeepLinkSocket::Accept(std::vector<Waiting>& waiting) {
  const int connection = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
  if (connection < 0) return;
  if (!SameUser(connection) || waiting.size() >= kMaxWaiting) {
    WriteAll(connection, "refused\n");
    close(connection);
    return;
  }
  waiting.push_back(
      {connection,
       {},
       std::chrono::steady_clock::now() + std::chrono::milliseconds(kServeTimeoutMs)});
}

// Takes what has arrived without waiting, so a slow sender does not hold up the others. True means
// the connection is finished and Serve must close it; false means it stays open for more.
bool DeepLinkSocket::Read(Waiting& connection) {
  char buffer[1024];
  const ssize_t n = recv(connection.fd, buffer, sizeof(buffer), MSG_DONTWAIT);
  if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) return false;
  if (n <= 0) {
    WriteAll(connection.fd, "refused\n");  // gone, or broken, before its line ended
    return true;
  }
  connection.line.append(buffer, static_cast<size_t>(n));
  const size_t newline = connection.line.find('\n');
  if (newline != std::string::npos) {
    connection.line.resize(newline);
    Answer(connection.fd, connection.line);
    return true;
  }
  // Only an unfinished line is measured here; one that came with its newline is measured by
  // IsDeliverable in Answer.
  if (connection.line.size() <= kMaxLinkBytes) return false;
  WriteAll(connection.fd, "refused\n");
  return true;
}

void DeepLinkSocket::Answer(int connection, const std::string& url) {
  if (!IsDeliverable(url)) {
    WriteAll(connection, "refused\n");
    return;
  }
  // An exception that left the thread would end the process, so it becomes a refusal instead.
  // Until the callback returns, Serve handles no other connection.
  try {
    if (onLink_) onLink_(url);
  } catch (...) {
    WriteAll(connection, "refused\n");
    return;
  }
  WriteAll(connection, "ok\n");
}

// Makes the two checks of IsDeliverable separately, so that each has its own message and a bad
// link is turned down before any connection is made.
bool DeepLinkSocket::Deliver(const std::filesystem::path& directory, const std::string& url,
                             std::string& error) {
  if (!IsShortLine(url)) {
    error = "the link must be one line of at most " + std::to_string(kMaxLinkBytes) + " bytes";
    return false;
  }
  if (!DesktopDevice::HasUriScheme(url)) {
    error = "not an absolute URL: " + url;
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
    // ENOENT means there is no socket file, ECONNREFUSED that nobody listens on the one there, as
    // after a crash.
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
  // The newline ends the request; without it the shell would wait for more until its deadline and
  // then refuse.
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
