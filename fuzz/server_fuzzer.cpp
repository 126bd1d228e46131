// Request bytes from any local client: the loopback file server answers with
// HTTP or closes, never hangs on a client that has finished sending, and never
// sends the session file or anything outside its root. In the input, "@@"
// stands for the server's host and port.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>

#include "FuzzScratch.h"
#include "QuietLog.h"
#include "server/SimpleHTTPServer.h"

namespace {

void WriteFile(const std::filesystem::path& path, std::string_view content) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

struct Served {
  velmora::fuzz::FuzzScratch scratch{"velmora-server-fuzz"};
  std::unique_ptr<velmora::server::SimpleHTTPServer> server;

  Served() {
    // The server prints every request path on standard output.
    int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, STDOUT_FILENO);
    ::close(null);
    const auto root = scratch.Work() / "data";
    WriteFile(root / "dashboard.html", "<p>dashboard</p>");
    WriteFile(root / "build" / "index.html", "<p>index</p>");
    WriteFile(root / "build" / "app.js", "console.log(1)");
    WriteFile(root / "build" / "a b.svg", "<svg/>");
    WriteFile(root / "build" / "nested" / "index.html", "<p>nested</p>");
    WriteFile(root / "LOGGED_IN_DATA.json", "SESSION-SECRET");
    WriteFile(scratch.Work() / "outside.txt", "OUTSIDE-SECRET");
    std::filesystem::create_symlink("../outside.txt", root / "build" / "link.txt");
    server = std::make_unique<velmora::server::SimpleHTTPServer>(root.string() + "/");
  }
};

// A new connection to the server from its own address in 127.1.0.0/16.
int Connect(const Served& served) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(served.server->Port));
  ::inet_pton(AF_INET, served.server->Host.c_str(), &address.sin_addr);
  // Each run is a new connection and the server closes first, so its side
  // keeps the pair of addresses for a while: spread the client over
  // 127.1.0.0/16 so a long run does not use up one address's ports.
  static std::uint32_t run = 0;
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = htonl((127u << 24) | (1u << 16) | (++run % 65534u + 1u));
  if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) std::abort();
  // libFuzzer's timer signal can interrupt any of these calls: carry on.
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    if (errno != EINTR) {
      std::perror("connect to the server");
      std::abort();
    }
    pollfd p{fd, POLLOUT, 0};
    int error = 0;
    socklen_t length = sizeof error;
    while (::poll(&p, 1, 10000) < 0 && errno == EINTR) {
    }
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) std::abort();
  }
  return fd;
}

void SendAll(int fd, const std::string& request) {
  std::size_t sent = 0;
  while (sent < request.size()) {
    ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // the server may close early on a bad request
    sent += static_cast<std::size_t>(n);
  }
  ::shutdown(fd, SHUT_WR);
}

// Everything the server sends until it closes; a client that has said
// everything must be answered or let go within 10 s.
std::string ReceiveAll(int fd) {
  std::string response;
  char buffer[16384];
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    const int ready = ::poll(&p, 1, static_cast<int>(std::max<long>(0, left.count())));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) {
      std::fprintf(stderr, "no answer or close within 10 s; %zu bytes of response so far\n",
                   response.size());
      std::abort();
    }
    ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    response.append(buffer, static_cast<std::size_t>(n));
  }
  return response;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  velmora::fuzz::QuietLog::Install();
  static Served served;

  const int fd = Connect(served);
  // "@@" stands for the server's own address, so seeds can pass its Host check.
  std::string request(reinterpret_cast<const char*>(data), size);
  const std::string self = served.server->Host + ":" + std::to_string(served.server->Port);
  for (std::size_t at = request.find("@@"); at != std::string::npos;
       at = request.find("@@", at + self.size())) {
    request.replace(at, 2, self);
  }
  SendAll(fd, request);
  const std::string response = ReceiveAll(fd);
  ::close(fd);

  if (!response.empty() && response.rfind("HTTP/1.", 0) != 0) std::abort();
  if (response.find("SESSION-SECRET") != std::string::npos) std::abort();
  if (response.find("OUTSIDE-SECRET") != std::string::npos) std::abort();
  return 0;
}
