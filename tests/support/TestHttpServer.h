#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace velmora::testing {

// A loopback address drawn at random from 127.0.0.0/8 (never 127.0.0.1), for a
// listener on a port that is fixed.
std::string FreshLoopbackAddress();

// One request as the server received it; headers in the order they arrived.
struct RecordedRequest {
  std::string method;
  std::string target;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  // The first header of that name (case-insensitive), or nullopt.
  std::optional<std::string> Header(std::string_view name) const;
  // Position of the first header of that name in `headers`, or -1.
  int HeaderIndex(std::string_view name) const;
};

// Lets a dripped body out one piece at a time at the test's word, so what a
// client sees per piece never depends on how fast either side runs. Thread-safe.
class PieceGate {
 public:
  // Lets `count` more pieces go.
  void Release(size_t count = 1);
  // The server's side: waits until the next piece may go; false when `stopping`.
  bool AwaitTurn(const std::atomic<bool>& stopping);
  // Pieces the server has sent (or is sending) so far.
  size_t Taken() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable released_;
  size_t allowed_ = 0;
  size_t taken_ = 0;
};

// What a route answers.
struct Reply {
  enum class Framing {
    ContentLength,   // "Content-Length" (of `announcedLength` when set, else of the body)
    CloseDelimited,  // no length header; the connection closes after the body
    Chunked,         // "Transfer-Encoding: chunked", one chunk per piece
  };

  int status = 200;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;  // extra response headers
  Framing framing = Framing::ContentLength;
  // Announce more than `body` to cut the body short (the connection then closes).
  std::optional<size_t> announcedLength;
  // For chunked: leave out the final zero chunk, as a broken-off transfer would.
  bool omitLastChunk = false;
  // Drip the body: pieces of this many bytes (0 = all at once), with a pause before each.
  size_t pieceBytes = 0;
  std::chrono::milliseconds pieceDelay{0};
  // With a gate, each piece waits for the gate instead of `pieceDelay`.
  std::shared_ptr<PieceGate> gate;
  // Wait this long before answering at all (ended early when the server stops).
  std::chrono::milliseconds delayBeforeReply{0};

  // Chainable setters: Reply().Status(500).Body("broken").
  Reply& Status(int value) {
    status = value;
    return *this;
  }
  Reply& Body(std::string value) {
    body = std::move(value);
    return *this;
  }
  Reply& Header(std::string name, std::string value) {
    headers.emplace_back(std::move(name), std::move(value));
    return *this;
  }
  Reply& Frame(Framing value) {
    framing = value;
    return *this;
  }
  Reply& Announce(size_t length) {
    announcedLength = length;
    return *this;
  }
  Reply& OmitLastChunk() {
    omitLastChunk = true;
    return *this;
  }
  Reply& Drip(size_t bytes, std::chrono::milliseconds delay) {
    pieceBytes = bytes;
    pieceDelay = delay;
    return *this;
  }
  // Pieces of `bytes`, each sent only once `pieceGate` lets it go.
  Reply& Gated(size_t bytes, std::shared_ptr<PieceGate> pieceGate) {
    pieceBytes = bytes;
    gate = std::move(pieceGate);
    return *this;
  }
  Reply& Delay(std::chrono::milliseconds delay) {
    delayBeforeReply = delay;
    return *this;
  }
};

// What a server that takes up resumes answers for `body`: "Range: bytes=N-"
// with an "If-Range" equal to `validator` gets a 206 of the rest (a 416 when
// N is past the end), anything else a 200 of the whole. The validator goes
// out as an ETag when quoted, else as Last-Modified. With `cutAfter`, only
// that many bytes of the answer's body are sent before the connection closes.
Reply RangedReply(const RecordedRequest& request, const std::string& body,
                  const std::string& validator, std::optional<size_t> cutAfter = std::nullopt);

// An HTTP/1.1 server on 127.0.0.1 at a free port, serving from a thread of its
// own (one thread per connection) until destroyed. Each response closes its
// connection. Routes match the request target exactly; other targets get 404.
// Thread-safe.
class TestHttpServer {
 public:
  using Handler = std::function<Reply(const RecordedRequest&)>;

  TestHttpServer();
  // On `address` (an IPv4 loopback address such as 127.3.4.5) and `port`, for
  // code whose port is fixed; throws std::runtime_error when that is taken.
  TestHttpServer(const std::string& address, unsigned short port);
  // On `port` of a loopback address of its own, for code whose port is fixed
  // (the DevLocal backend's 4008): test processes running side by side never meet.
  static std::unique_ptr<TestHttpServer> OnOwnLoopbackAddress(unsigned short port);
  ~TestHttpServer();
  TestHttpServer(const TestHttpServer&) = delete;
  TestHttpServer& operator=(const TestHttpServer&) = delete;

  unsigned short Port() const { return port_; }
  const std::string& Address() const { return address_; }
  // "http://<address>:<port>" + target.
  std::string Url(std::string_view target) const;

  void Route(std::string target, Reply reply);
  void Route(std::string target, Handler handler);

  std::vector<RecordedRequest> Requests() const;
  size_t RequestCount() const;
  // Body bytes handed to the connections so far over every answer (chunk
  // framing not counted), each piece counted just before it is sent.
  size_t BodyBytesSent() const { return bodyBytesSent_; }
  // Whether an answer is being held back on purpose right now: waiting out
  // its delay, between two dripped pieces, or at its gate.
  bool HoldsAnAnswer() const { return holding_ > 0; }

 private:
  // Counts an answer as held back for as long as it lives.
  class Holding {
   public:
    explicit Holding(std::atomic<int>& count) : count_(count) { ++count_; }
    ~Holding() { --count_; }
    Holding(const Holding&) = delete;
    Holding& operator=(const Holding&) = delete;

   private:
    std::atomic<int>& count_;
  };

  void AcceptLoop();
  void Serve(int fd);
  bool ReadMore(int fd, std::string& buffer);  // false when closed or stopping
  bool ReadRequest(int fd, RecordedRequest& request);
  Reply Answer(const RecordedRequest& request);  // recorded, then routed
  void SendBody(int fd, const Reply& reply);
  bool SendAll(int fd, std::string_view data);
  bool Pause(std::chrono::milliseconds duration);  // false when stopping

  int listenFd_ = -1;
  std::string address_;
  unsigned short port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<size_t> bodyBytesSent_{0};
  std::atomic<int> holding_{0};
  mutable std::mutex mutex_;
  std::map<std::string, Handler, std::less<>> routes_;
  std::vector<RecordedRequest> requests_;
  std::vector<std::thread> connections_;
  std::thread acceptor_;
};

}  // namespace velmora::testing
