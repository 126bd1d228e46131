/*
 * Makes two versions of a bundle to push between and serves them over loopback HTTP while counting
 * the traffic. MakePushBundles draws each file once, adds it to both archives and the unpacked v2
 * folder, and derives the manifest from that folder. CountingFileServer runs one accepting thread,
 * which hands each connection to a thread of its own in Serve; they share only the atomic counters
 * and the stop flag.
 */
#include "PushSource.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <random>
#include <stdexcept>

#include "archive/ZipWriter.h"
#include "text/PercentCoding.h"
#include "update/BundleManifest.h"

namespace velmora::bench {

namespace fs = std::filesystem;

namespace {

void WriteFile(const fs::path& path, const std::string& content) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

std::string RandomBytes(std::mt19937_64& random, std::size_t size) {
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  return bytes;
}

}  // namespace

PushBundles MakePushBundles(const fs::path& root, std::size_t files, std::size_t fileBytes,
                            double changedShare) {
  // The fixed seed gives the same bytes for the same arguments, so runs can be compared.
  std::mt19937_64 random(19);
  archive::ZipWriter before(root / "v1.zip");
  archive::ZipWriter after(root / "v2" / "build.zip");
  fs::create_directories(root / "v2");
  PushBundles bundles;
  // The product is cut to a whole number: 1000 files at 0.05 give 50 changed files, 10 files give
  // 0.5 and so none.
  const auto changedFiles = static_cast<std::size_t>(changedShare * static_cast<double>(files));
  for (std::size_t i = 0; i < files; ++i) {
    const std::string path =
        "build/assets/" + std::to_string(i % 20) + "/part-" + std::to_string(i) + ".bin";
    std::string content = RandomBytes(random, fileBytes);
    before.AddFile(path, content);
    if (i < changedFiles) {
      // Redrawn after v1 took the old bytes; the length stays the same, so the versions differ in
      // content only.
      content = RandomBytes(random, fileBytes);
      bundles.changedBytes += fileBytes;
    }
    // Written before the next use, which moves the content away.
    WriteFile(root / "v2" / path, content);
    after.AddFile(path, std::move(content));
    bundles.bundleBytes += fileBytes;
  }
  before.AddFile("build/index.html", "<title>bench</title>");
  after.AddFile("build/index.html", "<title>bench</title>");
  WriteFile(root / "v2" / "build" / "index.html", "<title>bench</title>");
  before.Finish();
  after.Finish();
  // Reads the folder on disk, so index.html and all the parts must be written by now.
  const update::BundleManifest manifest =
      update::BundleManifest::OfFolder(root / "v2" / "build", "build/", "2.0");
  WriteFile(root / "v2" / "manifest.json", manifest.ToJson());
  bundles.archiveBytes = fs::file_size(root / "v2" / "build.zip");
  return bundles;
}

CountingFileServer::CountingFileServer(fs::path root) : root_(std::move(root)) {
  listenFd_ = ::socket(AF_INET, SOCK_STREAM, 0);
  // The port stays 0, so the kernel picks a free one at bind, and getsockname reads it back.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (listenFd_ < 0 || ::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      ::listen(listenFd_, 64) != 0 ||
      ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    throw std::runtime_error("the benchmark's file server cannot listen");
  }
  port_ = ntohs(address.sin_port);
  acceptor_ = std::thread([this] {
    while (!stopping_) {
      const int fd = ::accept(listenFd_, nullptr, nullptr);
      if (fd < 0) continue;
      // The flag can change while accept blocks, so it is looked at again before a thread is
      // started.
      if (stopping_) {
        ::close(fd);
        break;
      }
      connections_.emplace_back([this, fd] { Serve(fd); });
    }
  });
}

CountingFileServer::~CountingFileServer() {
  // Set before the shutdown wakes accept, so the loop sees it. The acceptor is joined before
  // connections_ is walked, because it appends to that vector.
  stopping_ = true;
  ::shutdown(listenFd_, SHUT_RDWR);
  ::close(listenFd_);
  acceptor_.join();
  for (std::thread& connection : connections_) connection.join();
}

std::string CountingFileServer::Url(const std::string& target) const {
  return "http://127.0.0.1:" + std::to_string(port_) + target;
}

void CountingFileServer::Serve(int fd) {
  std::string request;
  char buffer[4096];
  while (request.find("\r\n\r\n") == std::string::npos) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got <= 0) break;
    request.append(buffer, static_cast<std::size_t>(got));
  }
  // In "GET /v2/build.zip HTTP/1.1" start is 4, and the target is the 13 characters up to the next
  // space.
  const std::size_t start = request.find(' ') + 1;
  const std::string target = request.substr(start, request.find(' ', start) - start);
  std::string path;
  std::string body;
  std::string head = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
  if (text::PercentCoding::DecodePath(target, path) && path.find("..") == std::string::npos) {
    // The leading slash is dropped because joining an absolute path would replace root_.
    std::ifstream file(root_ / path.substr(1), std::ios::binary);
    if (file) {
      body.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
      head = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
             "\r\nConnection: close\r\n\r\n";
      bytes_ += body.size();
    }
  }
  // A 404 counts as a request too, though it adds no bytes.
  ++requests_;
  const std::string answer = head + body;
  std::size_t sent = 0;
  while (sent < answer.size()) {
    // MSG_NOSIGNAL turns a client that hung up into an error return instead of a SIGPIPE that ends
    // the process. A send may take only part of the answer, hence the loop.
    const ssize_t put = ::send(fd, answer.data() + sent, answer.size() - sent, MSG_NOSIGNAL);
    if (put <= 0) break;
    sent += static_cast<std::size_t>(put);
  }
  ::close(fd);
}

}  // namespace velmora::bench
