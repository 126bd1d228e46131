/*
 * Answers HTTP requests on a loopback address from a single I/O thread. Accept hands each new
 * socket to a Session, which reads a request, has Route or RoutePost compute an Answer, writes it
 * and reads again while the connection is kept alive. Listen has to succeed before Serve, because
 * the acceptor and the base URL come from it. PublishBundle may run on another thread while
 * requests are answered, so the published packs and the pointer to the current one are reached
 * under mutex_.
 */
#include "demo/DemoBackend.h"

#include <algorithm>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/url/parse.hpp>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <utility>

#include "engine/Log.h"

namespace velmora::demo {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

// One client connection: requests answered in turn until the client closes.
class Session : public std::enable_shared_from_this<Session> {
 public:
  // The timer shares the stream's executor, so the pauses of a paced answer run on the same I/O
  // thread as its writes.
  Session(tcp::socket socket, const DemoBackend& backend)
      : stream_(std::move(socket)), timer_(stream_.get_executor()), backend_(backend) {}

  // Starts one turn of the connection. The handler's shared_from_this keeps the session alive;
  // nothing else owns it, so a session ends as soon as a handler returns without starting another
  // operation.
  void Read() {
    // A fresh message for each turn, or fields of the previous request would linger. buffer_ is
    // kept, since it may already hold the start of the next request.
    request_ = {};
    // The deadline stays in force until it is set again, so it covers the write of an ordinary
    // answer as well as the read.
    stream_.expires_after(std::chrono::seconds(30));
    http::async_read(stream_, buffer_, request_,
                     [self = shared_from_this()](beast::error_code error, std::size_t) {
                       if (!error) self->Answer();
                     });
  }

 private:
  void Answer() {
    const auto method = request_.method();
    const std::string target(request_.target());
    // HEAD takes the same route as GET, so that both report the same status and content type.
    const DemoBackend::Answer answer =
        method == http::verb::get || method == http::verb::head ? backend_.Route(target)
        : method == http::verb::post
            ? backend_.RoutePost(target, request_.body())
            : DemoBackend::Answer{405, "text/plain; charset=utf-8", "GET only\n", false};
    auto response = std::make_shared<http::response<http::string_body>>(
        static_cast<http::status>(answer.status), request_.version());
    response->set(http::field::server, "velmora-demo-backend");
    response->set(http::field::content_type, answer.contentType);
    response->set(http::field::cache_control, "no-store");
    // Without this header a browser does not let a script from another origin read the answer.
    if (answer.crossOrigin) response->set(http::field::access_control_allow_origin, "*");
    response->keep_alive(request_.keep_alive());
    if (answer.paced && request_.method() == http::verb::get) {
      SendPaced(std::move(response), std::make_shared<std::string>(answer.body));
      return;
    }
    if (request_.method() == http::verb::head) {
      // The body stays empty for HEAD, so the length a GET would have is set by hand;
      // prepare_payload would announce 0.
      response->content_length(answer.body.size());
    } else {
      response->body() = answer.body;
      response->prepare_payload();
    }
    // async_write keeps a reference to the message, so the handler holds the shared pointer until
    // the write is over.
    http::async_write(stream_, *response,
                      [self = shared_from_this(), response](beast::error_code error, std::size_t) {
                        // Without keep-alive no further operation starts, and the socket closes
                        // with the session.
                        if (!error && response->keep_alive()) self->Read();
                      });
  }

  // The header, then the body in pieces of at most 1 % with a pause before
  // each, so a client's progress passes through every whole percentage.
  void SendPaced(std::shared_ptr<http::response<http::string_body>> response,
                 std::shared_ptr<std::string> body) {
    // The body is written outside the response object, which stays empty, so its full length has
    // to be announced here.
    response->content_length(body->size());
    // One deadline for the whole paced answer: about 100 pauses of 20 ms take some 2 s, which
    // leaves the rest for a slow client.
    stream_.expires_after(std::chrono::seconds(60));
    // The serializer refers to the response, so the handler below keeps both alive until the
    // header is out.
    auto serializer = std::make_shared<http::response_serializer<http::string_body>>(*response);
    http::async_write_header(stream_, *serializer,
                             [self = shared_from_this(), response, serializer, body](
                                 beast::error_code error, std::size_t) {
                               if (!error) self->SendPiece(body, 0, response->keep_alive());
                             });
  }

  // Sends one piece, waits, then calls itself with the next offset until the body is used up. The
  // shared body is captured at each stage because asio::buffer only points into it. An empty body
  // returns at the first test.
  void SendPiece(std::shared_ptr<std::string> body, std::size_t offset, bool keepAlive) {
    if (offset >= body->size()) {
      if (keepAlive) Read();
      return;
    }
    constexpr std::size_t kPieces = 100;
    // At least one byte, or a body under 100 bytes would get pieces of 0 and never advance. 250
    // bytes go out as 125 pieces of 2.
    const std::size_t piece = std::max<std::size_t>(1, body->size() / kPieces);
    // The last piece may be shorter: 1005 bytes make 100 pieces of 10 and one of 5.
    const std::size_t size = std::min(piece, body->size() - offset);
    asio::async_write(
        stream_, asio::buffer(body->data() + offset, size),
        [self = shared_from_this(), body, offset, size, keepAlive](beast::error_code error,
                                                                   std::size_t) {
          if (error) return;
          self->timer_.expires_after(std::chrono::milliseconds(20));
          self->timer_.async_wait([self, body, offset, size, keepAlive](beast::error_code error) {
            if (!error) self->SendPiece(body, offset + size, keepAlive);
          });
        });
  }

  beast::tcp_stream stream_;
  asio::steady_timer timer_;
  beast::flat_buffer buffer_;
  http::request<http::string_body> request_;
  // Used by handlers on the backend's I/O thread, which Stop joins before the backend's members
  // are destroyed.
  const DemoBackend& backend_;
};

std::string VersionText(int version) { return std::to_string(version); }

}  // namespace

DemoBackend::DemoBackend() : acceptor_(io_) {}

DemoBackend::~DemoBackend() { Stop(); }

// Opens, binds and listens in turn, each step running only if the one before worked. host_ and
// port_ change only on success, so BaseUrl describes the address really in use.
bool DemoBackend::Listen(const std::string& host, unsigned short port) {
  beast::error_code error;
  const auto address = asio::ip::make_address(host, error);
  // An address that does not parse and one that other machines could reach are refused alike,
  // before a socket is opened.
  if (error || !address.is_loopback()) return false;
  const tcp::endpoint endpoint(address, port);
  acceptor_.open(endpoint.protocol(), error);
  if (!error) acceptor_.set_option(asio::socket_base::reuse_address(true), error);
  if (!error) acceptor_.bind(endpoint, error);
  if (!error) acceptor_.listen(asio::socket_base::max_listen_connections, error);
  if (error) {
    beast::error_code ignored;
    // Closing makes the acceptor ready for another attempt; DemoCommand::Listen calls this again
    // with the next address.
    acceptor_.close(ignored);
    return false;
  }
  host_ = host;
  // Asked of the socket and not taken from the argument, so that port 0 yields the port the system
  // chose.
  port_ = acceptor_.local_endpoint().port();
  return true;
}

std::string DemoBackend::BaseUrl() const { return "http://" + host_ + ":" + std::to_string(port_); }

// The order matters: catalog and handler are in place before the thread that reads them starts,
// and Accept queues work first, because run returns at once when there is none.
void DemoBackend::Serve(DemoCatalog catalog, StepHandler onStep) {
  catalog_ = std::move(catalog);
  onStep_ = std::move(onStep);
  Accept();
  thread_ = std::thread([this] {
    try {
      io_.run();
    } catch (const std::exception& error) {
      velmora::engine::Log::Error(std::string("Demo backend stopped: ") + error.what());
    }
  });
}

// Can be called more than once, as the destructor does after an explicit call: the second time
// there is no thread left to join. It waits for the I/O thread, so it must not be called from a
// step handler.
void DemoBackend::Stop() {
  io_.stop();
  if (thread_.joinable()) thread_.join();
}

void DemoBackend::Accept() {
  acceptor_.async_accept([this](beast::error_code error, tcp::socket socket) {
    if (error) return;  // the acceptor is gone
    std::make_shared<Session>(std::move(socket), *this)->Read();
    Accept();
  });
}

void DemoBackend::PublishBundle(PackedBundle pack) {
  const std::lock_guard lock(mutex_);
  catalog_.bundle.version = pack.version;
  const std::string path = pack.path;
  // Elements of a std::map keep their address when others are added, so current_ stays valid as
  // packs accumulate. A second pack under the same path replaces the first in place.
  current_ = &(packs_[path] = std::move(pack));
}

DemoBackend::Answer DemoBackend::VersionsAnswer() const {
  const std::string base = BaseUrl();
  const std::lock_guard lock(mutex_);
  nlohmann::ordered_json packet = {{"versionCode", VersionText(catalog_.bundle.version)},
                                   {"apkVersionCode", catalog_.apkVersionCode},
                                   {"newApkUrl", base + "/apk/velmora-shell.apk"}};
  if (current_ != nullptr) {
    // The fields of the pack's versions.json, as a backend merges them in.
    const auto& published = current_->published;
    // Replaces the catalog's value set above; ordered_json keeps the key in its first position.
    packet["versionCode"] = published.versionCode;
    packet["newZipUrl"] = published.newZipUrl;
    packet["newZipSha256"] = published.newZipSha256;
    packet["newManifestUrl"] = published.newManifestUrl;
    packet["newManifestSha256"] = published.newManifestSha256;
  } else {
    packet["newZipUrl"] = base + "/archives/" + catalog_.bundle.name + ".zip";
  }
  packet["host"] = base;
  const nlohmann::ordered_json body = {
      {"errorCode", 0}, {"success", true}, {"message", "OK"}, {"responsePacket", packet}};
  return {200, "application/json", body.dump(), false};
}

// Splits the path at the first slash after the version: "/packs/3/js/app.js" looks up the pack
// "/packs/3" and in it the name "js/app.js".
std::optional<DemoBackend::Answer> DemoBackend::PackFile(const std::string& path) const {
  if (!path.starts_with(PackedBundle::kPrefix)) return std::nullopt;
  const auto slash = path.find('/', PackedBundle::kPrefix.size());
  if (slash == std::string::npos) return std::nullopt;
  const std::string name = path.substr(slash + 1);
  std::filesystem::path file;
  {
    const std::lock_guard lock(mutex_);
    const auto pack = packs_.find(path.substr(0, slash));
    // The name has to match an entry of the pack's list exactly, so other files that lie in the
    // folder are not served.
    if (pack == packs_.end() || !pack->second.names.contains(name)) return std::nullopt;
    file = pack->second.folder / name;
  }
  // Read outside the lock: a pack's files never change once it is published.
  std::ifstream in(file, std::ios::binary);
  std::string body(std::istreambuf_iterator<char>(in), {});
  // Reaching the end of the file is normal here; only a failed open or a read error gives 500.
  if (!in.is_open() || in.bad()) return Answer{500, "text/plain; charset=utf-8", "unreadable\n"};
  const bool json = name.ends_with(".json");
  const bool zip = name.ends_with(".zip");
  return Answer{200,
                json  ? "application/json"
                : zip ? "application/zip"
                      : "application/octet-stream",
                std::move(body), false};
}

// Compares the decoded path, without the query, with the fixed endpoints first, then with packs
// and games; what matches nothing gets 404.
DemoBackend::Answer DemoBackend::Route(const std::string& target) const {
  const auto url = boost::urls::parse_origin_form(target);
  if (!url) return {400, "text/plain; charset=utf-8", "bad request target\n", false};
  const std::string path = url->path();
  const std::string base = BaseUrl();
  auto archiveUrl = [&](const DemoCatalog::Item& item) {
    return base + "/archives/" + item.name + ".zip";
  };

  if (path == "/api/v1/versions") return VersionsAnswer();
  if (path == "/api/v1/games") {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const auto& game : catalog_.games) {
      list.push_back(
          {{"gameType", game.name}, {"version", game.version}, {"zipUrl", archiveUrl(game)}});
    }
    return {200, "application/json", nlohmann::ordered_json{{"gameList", list}}.dump(), true};
  }
  if (path == "/apk/velmora-shell.apk") {
    return {200, "application/vnd.android.package-archive", catalog_.apk, false};
  }
  if (path == "/archives/" + catalog_.bundle.name + ".zip") {
    // The lock ends with this block, before PackFile takes the same mutex. Once a pack is current,
    // the catalog's archive is no longer served and the path falls through to the lookups below.
    const std::lock_guard lock(mutex_);
    if (current_ == nullptr) return {200, "application/zip", catalog_.bundle.archive, false};
  }
  if (auto file = PackFile(path)) return *file;
  for (const auto& game : catalog_.games) {
    // archiveUrl gives an absolute URL; cutting off the base leaves a path such as
    // "/archives/snake.zip".
    if (path == archiveUrl(game).substr(base.size()))
      return {200, "application/zip", game.archive, false, true};
  }
  if (path == "/demo/step") {
    const auto name = url->params().find("name");
    // "?name" without "=" has no value and reports nothing, though the answer is the same 204.
    if (name != url->params().end() && (*name).has_value) ReportStep({(*name).value, "", ""});
    return {204, "text/plain; charset=utf-8", "", true};
  }
  return {404, "text/plain; charset=utf-8", "not found\n", false};
}

DemoBackend::Answer DemoBackend::RoutePost(const std::string& target,
                                           const std::string& body) const {
  const auto url = boost::urls::parse_origin_form(target);
  if (!url) return {400, "text/plain; charset=utf-8", "bad request target\n", false};
  // Other paths get 405 whether or not a GET would find something there.
  if (url->path() != "/demo/step") {
    return {405, "text/plain; charset=utf-8", "GET only, but for /demo/step\n", false};
  }
  ReportStep(StepGate::ParseBody(body));
  // The same answer whatever the report held, so a sender learns nothing.
  return {204, "text/plain; charset=utf-8", "", true};
}

// Runs the handler on the I/O thread. An exception stops here, because further up it would leave
// io_.run and end the serving of all connections.
void DemoBackend::ReportStep(const StepReport& step) const {
  if (!onStep_) return;
  try {
    onStep_(step);
  } catch (const std::exception& error) {
    velmora::engine::Log::Error(std::string("Demo step handler failed: ") + error.what());
  }
}

}  // namespace velmora::demo
