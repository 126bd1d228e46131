#pragma once

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <boost/beast/http/field.hpp>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "server/SimpleHTTPServer.h"
#include "server/TestHttpClient.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

namespace velmora::server {

// A server over a fresh data folder, with what it prints of each request
// kept for the test.
class SimpleHTTPServerTest : public ::testing::Test {
 protected:
  static std::string Header(const velmora::testing::TestResponse& response,
                            boost::beast::http::field field) {
    const auto it = response.find(field);
    return it == response.end() ? std::string() : std::string(it->value());
  }

  static bool HasHeader(const velmora::testing::TestResponse& response,
                        boost::beast::http::field field) {
    return response.find(field) != response.end();
  }

  // A content of `size` bytes that differs at every offset of a block.
  static std::string Pattern(std::size_t size) {
    std::string text(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
      text[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
    return text;
  }

  SimpleHTTPServerTest() : root(base.Path() / "data"), paths(std::tmpfile()) {
    std::filesystem::create_directories(root);
  }
  ~SimpleHTTPServerTest() override {
    server.reset();
    if (paths != nullptr) std::fclose(paths);
  }

  // A Unix socket bound at `relative` in the folder; -1 when it could not be.
  int BindUnixSocket(const std::filesystem::path& relative) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0) return -1;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = (root / relative).string();
    if (path.size() >= sizeof address.sun_path) {
      ::close(fd);
      return -1;
    }
    path.copy(address.sun_path, path.size());
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      ::close(fd);
      return -1;
    }
    return fd;
  }

  void Write(const std::filesystem::path& relative, std::string_view content) {
    const std::filesystem::path path = root / relative;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
  }

  SimpleHTTPServer& Start(HttpServerOptions options = {}) {
    options.pathOutput = paths;
    server = std::make_unique<SimpleHTTPServer>(root.string() + "/", options);
    return *server;
  }

  velmora::testing::TestResponse Get(std::string_view target) {
    return velmora::testing::TestHttpClient::Get(server->Port, target);
  }

  // One request on a fresh connection with extra header lines ("Name: value\r\n" each).
  velmora::testing::TestResponse Request(std::string_view target, std::string_view headers,
                                         std::string_view method = "GET") {
    velmora::testing::TestHttpClient client(server->Port);
    client.Send(std::string(method) + " " + std::string(target) + " HTTP/1.1\r\nHost: " +
                client.HostHeader() + "\r\n" + std::string(headers) + "\r\n");
    return client.ReadResponse(method == "HEAD");
  }

  // The lines the server printed for its requests; stops it so that they are flushed.
  std::vector<std::string> PrintedPaths() {
    server->Stop();
    std::vector<std::string> lines;
    std::rewind(paths);
    std::string line;
    for (int c = std::fgetc(paths); c != EOF; c = std::fgetc(paths)) {
      if (c == '\n') {
        lines.push_back(line);
        line.clear();
      } else {
        line += static_cast<char>(c);
      }
    }
    if (!line.empty()) lines.push_back(line);
    return lines;
  }

  velmora::testing::LogCapture log;
  velmora::testing::TempDir base;
  std::filesystem::path root;
  std::FILE* paths;
  std::unique_ptr<SimpleHTTPServer> server;
};

}  // namespace velmora::server
