#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>

#include <boost/asio/ip/address_v4.hpp>
#include <boost/asio/post.hpp>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "server/HttpListener.h"
#include "server/TestHttpClient.h"
#include "support/TempDir.h"

namespace velmora::server {

// A listener on its own thread answering "/big", "/block", "/small" and
// "/throw" from files in a temporary folder; stopped and joined when the test ends.
class HttpListenerTest : public ::testing::Test {
 protected:
  // Larger than every socket buffer between server and a client that does not read.
  static constexpr std::size_t kBigSize = 24u << 20;
  // Small enough that a client that stops reading holds the server at once.
  static constexpr int kSmallReceiveBuffer = 4096;
  // The largest body the listener sends from memory along with the head.
  static constexpr std::size_t kBlockSize = HttpListener::kBodyBufferSize;
  // Enough of those in a row to fill every socket buffer too.
  static constexpr std::size_t kBlocksBeyondBuffers = kBigSize / kBlockSize;

  // A content that differs at every offset, so that a byte lost or sent twice shows.
  static std::string Pattern(std::size_t size) {
    std::string text(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
      text[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
    return text;
  }

  // `count` requests for `target` sent at once, without waiting for any answer.
  static std::string Pipelined(std::string_view target, std::size_t count) {
    std::string requests;
    for (std::size_t i = 0; i < count; ++i)
      requests.append("GET ").append(target).append(" HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    return requests;
  }

  HttpListenerTest() {
    std::ofstream(folder.Path() / "small.txt") << "small";
    std::ofstream(folder.Path() / "block.bin", std::ios::binary) << Pattern(kBlockSize);
    std::ofstream big(folder.Path() / "big.bin", std::ios::binary);
    const std::string block(1 << 20, 'b');
    for (std::size_t i = 0; i < kBigSize / block.size(); ++i) big << block;
  }
  ~HttpListenerTest() override {
    if (listener) listener->Stop();
    if (thread.joinable()) thread.join();
  }

  void Start(HttpServerOptions options) {
    options.pathOutput = nullptr;
    listener =
        std::make_unique<HttpListener>(options, [this](HttpContext& context) { Handle(context); });
    port = listener->Bind({boost::asio::ip::address_v4::loopback(), 0}).port();
    thread = std::thread([this] { listener->Run(); });
  }

  void Handle(HttpContext& context) {
    const std::string target(context.target);
    {
      std::lock_guard lock(mutex);
      handled.push_back(target);
    }
    handledChanged.notify_all();
    if (target == "/throw") throw std::runtime_error("handler failed");
    const std::filesystem::path path = folder.Path() / (target == "/big"     ? "big.bin"
                                                        : target == "/block" ? "block.bin"
                                                                             : "small.txt");
    context.file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    context.contentType = "application/octet-stream";
    context.contentLength = std::filesystem::file_size(path);
  }

  std::vector<std::string> Handled() {
    std::lock_guard lock(mutex);
    return handled;
  }

  // Waits (within the clients' own time-out) until the handler has seen `count` requests.
  bool WaitForHandled(std::size_t count) {
    std::unique_lock lock(mutex);
    return handledChanged.wait_for(lock, velmora::testing::TestHttpClient::kTimeout,
                                   [&] { return handled.size() >= count; });
  }

  // Waits (within the clients' own time-out) until the listener holds at most
  // `count` connections, asked on its own thread.
  bool WaitForOpenConnections(std::size_t count) {
    const auto deadline =
        std::chrono::steady_clock::now() + velmora::testing::TestHttpClient::kTimeout;
    while (std::chrono::steady_clock::now() < deadline) {
      std::promise<std::size_t> open;
      boost::asio::post(listener->Context(), [&] { open.set_value(listener->OpenConnections()); });
      if (open.get_future().get() <= count) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }

  static HttpServerOptions LongTimeouts() {
    HttpServerOptions options;
    options.headerTimeout = std::chrono::seconds(60);
    options.idleTimeout = std::chrono::seconds(60);
    options.sendStallTimeout = std::chrono::seconds(60);
    return options;
  }

  velmora::testing::TempDir folder;
  std::unique_ptr<HttpListener> listener;
  std::thread thread;
  int port = 0;
  std::mutex mutex;
  std::condition_variable handledChanged;
  std::vector<std::string> handled;
};

}  // namespace velmora::server
