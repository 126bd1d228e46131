/*
 * Serves one HTML page and a WebSocket echo with blocking calls. The constructor binds a loopback
 * port and starts the accept thread, which hands each connection to a thread of its own running
 * Serve. Serve reads one HTTP request, then either stays in the echo loop until the socket fails
 * or closes, or writes a single response and ends. The destructor raises the stop flag first and
 * joins the accept thread before the connection threads.
 */
#include "PeerServer.h"

#include <boost/beast.hpp>
#include <boost/beast/websocket.hpp>
#include <string>

namespace velmora::bench {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using asio::ip::tcp;

// The page the benchmark drives: its trips are timed here, with the page's
// clock, for the bridge, the floor and the socket alike.
const char* kPage = R"HTML(<!doctype html><html><head><meta charset="utf-8"></head><body>
<script>
let waiting = null;
function reply() { const r = waiting; waiting = null; if (r) r(); }
function stats(times) {
  times.sort((a, b) => a - b);
  const q = (p) => times[Math.min(times.length - 1, Math.floor(p * times.length))];
  return { median: q(0.5), p99: q(0.99), n: times.length, isolated: crossOriginIsolated };
}
async function bridgeRoundTrips(n, tag) {
  const times = [];
  for (let i = 0; i < n; i++) {
    const t0 = performance.now();
    await new Promise((r) => { waiting = r; velmora.postMessage('rt'); });
    times.push(performance.now() - t0);
  }
  velmora.postMessage('result ' + tag + ' ' + JSON.stringify(stats(times)));
}
async function bridgeOneWay(m) {
  const t0 = performance.now();
  for (let i = 0; i < m; i++) velmora.postMessage('o');
  await new Promise((r) => { waiting = r; velmora.postMessage('end'); });
  const seconds = (performance.now() - t0) / 1000;
  velmora.postMessage('result bridge-oneway ' + JSON.stringify({ perSecond: m / seconds }));
}
async function socketRun(n, m) {
  const ws = new WebSocket('ws://' + location.host + '/echo');
  await new Promise((r) => { ws.onopen = r; });
  const times = [];
  for (let i = 0; i < n; i++) {
    const t0 = performance.now();
    await new Promise((r) => { ws.onmessage = r; ws.send('e'); });
    times.push(performance.now() - t0);
  }
  const t0 = performance.now();
  for (let i = 0; i < m; i++) ws.send('o');
  await new Promise((r) => { ws.onmessage = r; ws.send('end'); });
  const seconds = (performance.now() - t0) / 1000;
  ws.close();
  const result = stats(times);
  result.perSecond = m / seconds;
  velmora.postMessage('result socket ' + JSON.stringify(result));
}
</script>ready</body></html>)HTML";

}  // namespace

PeerServer::PeerServer() : acceptor_(io_, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)) {
  // Binding to port 0 lets the system choose a free one, so the real number is read back here,
  // before the thread starts.
  port_ = acceptor_.local_endpoint().port();
  thread_ = std::thread([this] { Accept(); });
}

PeerServer::~PeerServer() {
  // Set before the accept is woken: Accept tests the flag once accept returns, and so drops the
  // waking connection instead of serving it.
  stopping_ = true;
  beast::error_code ignored;
  acceptor_.close(ignored);
  // Wake the blocking accept with one last connection.
  tcp::socket wake(io_);
  wake.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port_), ignored);
  thread_.join();
  // Only the accept thread adds to this list, so it is stable once that thread is joined. Each
  // join waits for its Serve to return, so an open WebSocket holds the destructor up until its
  // client leaves.
  for (auto& t : connections_) t.join();
}

void PeerServer::Accept() {
  while (!stopping_) {
    beast::error_code error;
    tcp::socket socket(io_);
    acceptor_.accept(socket, error);
    if (error || stopping_) return;
    // The lambda owns the socket and is mutable so that it can move it on into Serve.
    connections_.emplace_back([this, s = std::move(socket)]() mutable { Serve(std::move(s)); });
  }
}

void PeerServer::Serve(tcp::socket socket) {
  beast::error_code error;
  beast::flat_buffer buffer;
  http::request<http::string_body> request;
  http::read(socket, buffer, request, error);
  if (error) return;
  if (websocket::is_upgrade(request)) {
    websocket::stream<tcp::socket> ws(std::move(socket));
    ws.set_option(websocket::stream_base::decorator([](websocket::response_type&) {}));
    // Takes the request already parsed, as its bytes are no longer on the socket to be read again.
    ws.accept(request, error);
    if (error) return;
    ws.text(true);
    beast::flat_buffer frame;
    while (true) {
      ws.read(frame, error);
      if (error) return;
      const std::string text = beast::buffers_to_string(frame.data());
      // read() appends to the buffer, so without this an "o" after an "e" would come out as "eo"
      // and match nothing below.
      frame.consume(frame.size());
      // No answer, so the stream stays one way. Messages arrive in order, so the "done" for the
      // closing "end" tells the page that each "o" before it was read.
      if (text == "o") continue;
      ws.write(asio::buffer(text == "end" ? std::string("done") : text), error);
      if (error) return;
    }
  }
  http::response<http::string_body> response{http::status::ok, request.version()};
  response.set(http::field::content_type, "text/html; charset=utf-8");
  // This header and the next together make the page cross-origin isolated, which gives
  // performance.now() its finer resolution.
  response.set("Cross-Origin-Opener-Policy", "same-origin");
  response.set("Cross-Origin-Embedder-Policy", "require-corp");
  response.keep_alive(false);
  response.body() = request.target() == "/bench.html" ? kPage : "";
  if (request.target() != "/bench.html") response.result(http::status::not_found);
  // Sets Content-Length from the body, so it has to come after the body is assigned.
  response.prepare_payload();
  http::write(socket, response, error);
  socket.shutdown(tcp::socket::shutdown_both, error);
}

}  // namespace velmora::bench
