/*
 * Serves scripted HTTP replies on a loopback address so that client code can be tested against
 * slow, cut or oddly framed transfers. One thread accepts connections and gives each its own
 * thread, which reads a single request, records it, looks up the route's handler and sends the
 * reply. The mutex guards the routes, the recorded requests and the list of connection threads,
 * while the stopping flag is polled by the waits so that destruction need not sit out a long delay
 * or a closed gate. Replies can be paced by a timer or released piece by piece through a
 * PieceGate.
 */
#include "support/TestHttpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <optional>
#include <random>
#include <stdexcept>

namespace velmora::testing {

namespace {

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           // tolower is undefined for negative values other than EOF, hence the casts for bytes
           // above 127.
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

std::string Trim(std::string_view text) {
  size_t begin = text.find_first_not_of(" \t");
  if (begin == std::string_view::npos) return {};
  size_t end = text.find_last_not_of(" \t");
  return std::string(text.substr(begin, end - begin + 1));
}

const char* Reason(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 204:
      return "No Content";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 404:
      return "Not Found";
    case 500:
      return "Internal Server Error";
    default:
      return "Status";
  }
}

// Chunk sizes go out in hexadecimal without a prefix: 26 becomes "1a".
std::string Hex(size_t value) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%zx", value);
  return buffer;
}

}  // namespace

std::optional<std::string> RecordedRequest::Header(std::string_view name) const {
  int index = HeaderIndex(name);
  if (index < 0) return std::nullopt;
  return headers[static_cast<size_t>(index)].second;
}

// Returns the first match when a header is repeated, and -1 when it is absent.
int RecordedRequest::HeaderIndex(std::string_view name) const {
  for (size_t i = 0; i < headers.size(); ++i) {
    if (EqualsIgnoreCase(headers[i].first, name)) return static_cast<int>(i);
  }
  return -1;
}

std::string FreshLoopbackAddress() {
  static std::mutex mutex;
  // One generator serves all callers, so the lock below must cover every draw from it.
  static std::mt19937 random(std::random_device{}());
  std::lock_guard lock(mutex);
  std::uniform_int_distribution<int> part(1, 254);
  return "127." + std::to_string(part(random)) + "." + std::to_string(part(random)) + "." +
         std::to_string(part(random));
}

void PieceGate::Release(size_t count) {
  {
    std::lock_guard lock(mutex_);
    allowed_ += count;
  }
  released_.notify_all();
}

// Both counters only grow: a turn is free while fewer pieces were taken than allowed, so releases
// made before anyone waits are not lost. Returns false without taking a turn if the server stops
// while none is free.
bool PieceGate::AwaitTurn(const std::atomic<bool>& stopping) {
  std::unique_lock lock(mutex_);
  // Woken by a release; the short wait only notices a server that stops.
  while (taken_ >= allowed_) {
    if (stopping) return false;
    released_.wait_for(lock, std::chrono::milliseconds(20));
  }
  ++taken_;
  return true;
}

size_t PieceGate::Taken() const {
  std::lock_guard lock(mutex_);
  return taken_;
}

TestHttpServer::TestHttpServer() : TestHttpServer("127.0.0.1", 0) {}

std::unique_ptr<TestHttpServer> TestHttpServer::OnOwnLoopbackAddress(unsigned short port) {
  for (int attempt = 0;; ++attempt) {
    try {
      return std::make_unique<TestHttpServer>(FreshLoopbackAddress(), port);
    } catch (const std::runtime_error&) {
      // A random address may already have the port in use, so a failure draws another one; the
      // 52nd failure in a row reaches the caller.
      if (attempt > 50) throw;
    }
  }
}

TestHttpServer::TestHttpServer(const std::string& host, unsigned short port) : address_(host) {
  listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listenFd_ < 0) throw std::runtime_error("TestHttpServer: socket failed");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  if (::inet_pton(AF_INET, host.c_str(), &address.sin_addr) != 1 ||
      (ntohl(address.sin_addr.s_addr) >> 24) != 127) {
    ::close(listenFd_);
    throw std::runtime_error("TestHttpServer: not a loopback address: " + host);
  }
  address.sin_port = htons(port);
  if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listenFd_, 64) != 0) {
    ::close(listenFd_);
    throw std::runtime_error("TestHttpServer: cannot listen on " + host + ":" +
                             std::to_string(port));
  }
  // With port 0 the system picks a free port at bind, so the real number has to be read back
  // before Url can use it.
  socklen_t length = sizeof address;
  ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);
  acceptor_ = std::thread([this] { AcceptLoop(); });
}

TestHttpServer::~TestHttpServer() {
  // The order matters: once the acceptor is joined no connection thread can be added, so the list
  // taken below is complete.
  stopping_ = true;
  acceptor_.join();
  std::vector<std::thread> connections;
  {
    std::lock_guard lock(mutex_);
    // The threads are joined outside the lock because Answer needs the same mutex; joining while
    // holding it could deadlock.
    connections.swap(connections_);
  }
  for (auto& thread : connections) thread.join();
  ::close(listenFd_);
}

std::string TestHttpServer::Url(std::string_view target) const {
  return "http://" + address_ + ":" + std::to_string(port_) + std::string(target);
}

void TestHttpServer::Route(std::string target, Reply reply) {
  Route(std::move(target), [reply](const RecordedRequest&) { return reply; });
}

void TestHttpServer::Route(std::string target, Handler handler) {
  std::lock_guard lock(mutex_);
  routes_[std::move(target)] = std::move(handler);
}

std::vector<RecordedRequest> TestHttpServer::Requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

size_t TestHttpServer::RequestCount() const {
  std::lock_guard lock(mutex_);
  return requests_.size();
}

void TestHttpServer::AcceptLoop() {
  while (!stopping_) {
    pollfd entry{listenFd_, POLLIN, 0};
    // The 50 ms timeout bounds how long a stop goes unnoticed while no client connects.
    if (::poll(&entry, 1, 50) <= 0) continue;
    int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    std::lock_guard lock(mutex_);
    connections_.emplace_back([this, fd] {
      Serve(fd);
      ::close(fd);
    });
  }
}

// Sleeps in steps of at most 5 ms to notice a stop early. Returns false when the server is
// stopping, even for a zero duration.
bool TestHttpServer::Pause(std::chrono::milliseconds duration) {
  const auto until = std::chrono::steady_clock::now() + duration;
  while (std::chrono::steady_clock::now() < until) {
    if (stopping_) return false;
    std::this_thread::sleep_for(std::min(duration, std::chrono::milliseconds(5)));
  }
  return !stopping_;
}

bool TestHttpServer::SendAll(int fd, std::string_view data) {
  while (!data.empty()) {
    // MSG_NOSIGNAL turns a client that hung up into an error return instead of a SIGPIPE that
    // would end the test process. A send may take only part of the data, hence the loop.
    ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// Appends whatever arrives next, up to one chunk. False means the peer closed, an error occurred
// or the server is stopping.
bool TestHttpServer::ReadMore(int fd, std::string& buffer) {
  while (!stopping_) {
    pollfd entry{fd, POLLIN, 0};
    int ready = ::poll(&entry, 1, 50);
    if (ready == 0) continue;
    if (ready < 0) return false;
    char chunk[16384];
    ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
    if (n <= 0) return false;
    buffer.append(chunk, static_cast<size_t>(n));
    return true;
  }
  return false;
}

bool TestHttpServer::ReadRequest(int fd, RecordedRequest& request) {
  // The head, then a body of Content-Length bytes.
  std::string buffer;
  size_t headEnd = std::string::npos;
  while ((headEnd = buffer.find("\r\n\r\n")) == std::string::npos) {
    if (!ReadMore(fd, buffer)) return false;
  }
  std::string_view head(buffer.data(), headEnd);
  size_t lineEnd = head.find("\r\n");
  std::string_view requestLine = head.substr(0, lineEnd);
  size_t firstSpace = requestLine.find(' ');
  size_t secondSpace = requestLine.find(' ', firstSpace + 1);
  request.method = std::string(requestLine.substr(0, firstSpace));
  // For "GET /a HTTP/1.1" the spaces are at 3 and 6, so this takes two characters from position 4:
  // "/a".
  request.target = std::string(requestLine.substr(firstSpace + 1, secondSpace - firstSpace - 1));
  size_t contentLength = 0;
  // lineEnd stands on the line break before the header being read; the last header finds no
  // further break, which ends the loop.
  while (lineEnd != std::string_view::npos && lineEnd < head.size()) {
    size_t next = head.find("\r\n", lineEnd + 2);
    std::string_view line = head.substr(
        lineEnd + 2, next == std::string_view::npos ? std::string_view::npos : next - lineEnd - 2);
    size_t colon = line.find(':');
    if (colon != std::string_view::npos) {
      std::string name(line.substr(0, colon));
      std::string value = Trim(line.substr(colon + 1));
      if (EqualsIgnoreCase(name, "Content-Length")) contentLength = std::stoul(value);
      request.headers.emplace_back(std::move(name), std::move(value));
    }
    lineEnd = next;
  }
  // The 4 is the blank line's "\r\n\r\n". Part of the body may already have arrived with the head,
  // so only the remainder is awaited.
  while (buffer.size() < headEnd + 4 + contentLength) {
    if (!ReadMore(fd, buffer)) return false;
  }
  request.body = buffer.substr(headEnd + 4, contentLength);
  return true;
}

Reply TestHttpServer::Answer(const RecordedRequest& request) {
  Handler handler;
  {
    std::lock_guard lock(mutex_);
    // Recorded before the route lookup, so requests that end in a 404 are listed too.
    requests_.push_back(request);
    auto found = routes_.find(request.target);
    if (found != routes_.end()) handler = found->second;
  }
  // Runs on a copy and outside the lock, so a handler may itself call Route or Requests, and a
  // slow one does not block other connections.
  if (handler) return handler(request);
  Reply reply;
  reply.status = 404;
  reply.body = "no route";
  return reply;
}

namespace {

std::string ResponseHead(const Reply& reply) {
  std::string out =
      "HTTP/1.1 " + std::to_string(reply.status) + " " + Reason(reply.status) + "\r\n";
  for (const auto& [name, value] : reply.headers) out += name + ": " + value + "\r\n";
  switch (reply.framing) {
    case Reply::Framing::ContentLength:
      // An announced length overrides the real one, which lets a reply promise more bytes than it
      // sends.
      out +=
          "Content-Length: " + std::to_string(reply.announcedLength.value_or(reply.body.size())) +
          "\r\n";
      break;
    case Reply::Framing::CloseDelimited:
      break;
    case Reply::Framing::Chunked:
      out += "Transfer-Encoding: chunked\r\n";
      break;
  }
  return out + "Connection: close\r\n\r\n";
}

}  // namespace

Reply RangedReply(const RecordedRequest& request, const std::string& body,
                  const std::string& validator, std::optional<size_t> cutAfter) {
  Reply reply;
  reply.Header(validator.starts_with('"') ? "ETag" : "Last-Modified", validator);
  const auto range = request.Header("Range");
  // A resume needs an open-ended range and an If-Range equal to the current validator; otherwise
  // the whole body is sent from byte 0, as for a file that changed since the first attempt.
  const bool resumes = range && range->starts_with("bytes=") && range->ends_with("-") &&
                       request.Header("If-Range") == validator;
  size_t first = 0;
  if (resumes) {
    // Drops "bytes=" and the final "-": for "bytes=4-", 8 characters long, one character from
    // position 6 gives 4. A 10-byte body is then answered with "bytes 4-9/10" and its last 6
    // bytes.
    first = std::stoul(range->substr(6, range->size() - 7));
    if (first >= body.size()) {
      reply.Status(416).Header("Content-Range", "bytes */" + std::to_string(body.size()));
      return reply;
    }
    reply.Status(206).Header("Content-Range", "bytes " + std::to_string(first) + "-" +
                                                  std::to_string(body.size() - 1) + "/" +
                                                  std::to_string(body.size()));
  }
  const std::string rest = body.substr(first);
  reply.Body(cutAfter ? rest.substr(0, std::min(*cutAfter, rest.size())) : rest);
  // Announces the uncut length, so the client sees the connection end early: 6 bytes cut after 2
  // still announce 6.
  if (cutAfter) reply.Announce(rest.size());
  return reply;
}

void TestHttpServer::SendBody(int fd, const Reply& reply) {
  // Without a piece size the body goes out whole; 10 bytes in pieces of 4 go as 4, 4 and 2.
  const size_t piece =
      reply.pieceBytes == 0 ? std::max<size_t>(reply.body.size(), 1) : reply.pieceBytes;
  for (size_t offset = 0; offset < reply.body.size(); offset += piece) {
    // A gate takes precedence over the timed delay, and either one is awaited before the first
    // piece too. A stop during the wait leaves the body unfinished.
    if (reply.gate) {
      const Holding held(holding_);
      if (!reply.gate->AwaitTurn(stopping_)) return;
    } else if (reply.pieceBytes != 0) {
      const Holding held(holding_);
      if (!Pause(reply.pieceDelay)) return;
    }
    std::string_view part = std::string_view(reply.body).substr(offset, piece);
    std::string framed = reply.framing == Reply::Framing::Chunked
                             ? Hex(part.size()) + "\r\n" + std::string(part) + "\r\n"
                             : std::string(part);
    // Counted before it goes, so a client that has read it always sees it counted.
    bodyBytesSent_ += part.size();
    if (!SendAll(fd, framed)) return;
  }
  // The zero-size chunk marks the end of a chunked body; leaving it out makes the transfer look
  // cut off.
  if (reply.framing == Reply::Framing::Chunked && !reply.omitLastChunk) SendAll(fd, "0\r\n\r\n");
  ::shutdown(fd, SHUT_WR);
}

void TestHttpServer::Serve(int fd) {
  RecordedRequest request;
  if (!ReadRequest(fd, request)) return;
  const Reply reply = Answer(request);
  {
    // Optional so that the hold exists only for replies with a real delay, and it ends before the
    // head is sent.
    std::optional<Holding> held;
    if (reply.delayBeforeReply.count() > 0) held.emplace(holding_);
    if (!Pause(reply.delayBeforeReply)) return;
  }
  const std::string head = ResponseHead(reply);
  // HEAD gets the same head as GET, including any Content-Length, but no body.
  if (request.method == "HEAD") {
    SendAll(fd, head);
    return;
  }
  if (SendAll(fd, head)) SendBody(fd, reply);
}

}  // namespace velmora::testing
