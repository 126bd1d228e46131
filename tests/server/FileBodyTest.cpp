#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "server/FileBody.h"
#include "support/TempDir.h"

namespace velmora::server {
namespace {

// A content of `size` bytes that differs at every offset of a block.
std::string Pattern(std::size_t size) {
  std::string text(size, '\0');
  for (std::size_t i = 0; i < size; ++i) text[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
  return text;
}

class FileBodyTest : public ::testing::Test {
 protected:
  FileBodyTest() : path(dir.Path() / "body.bin"), content(Pattern(200'000)) {
    std::ofstream(path, std::ios::binary) << content;
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets), 0);
    // The sending end never blocks and holds little, so a body fills it.
    ::fcntl(sockets[0], F_SETFL, O_NONBLOCK);
    const int small = 4096;
    ::setsockopt(sockets[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
  }
  ~FileBodyTest() override {
    ::close(sockets[0]);
    ::close(sockets[1]);
  }

  int OpenFile() const { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC); }

  // Everything the peer can read without waiting.
  std::string Drain() {
    std::string got;
    char buffer[65536];
    for (;;) {
      const ssize_t n = ::recv(sockets[1], buffer, sizeof buffer, MSG_DONTWAIT);
      if (n <= 0) return got;
      got.append(buffer, static_cast<std::size_t>(n));
    }
  }

  velmora::testing::TempDir dir;
  std::filesystem::path path;
  std::string content;
  int sockets[2] = {-1, -1};
};

TEST_F(FileBodyTest, SendsExactlyTheRestOfTheBodyAsTheSocketTakesIt) {
  FileBody body;
  body.Take(OpenFile());
  // The body is 150,000 bytes from offset 1,000; its first 10 went with the head.
  body.Expect(1000, 150'000, 10);
  EXPECT_TRUE(body.HasMore());
  EXPECT_EQ(body.Sent(), 10u);

  std::string received;
  int fullSocket = 0;
  for (;;) {
    const FileBody::Progress progress = body.Send(sockets[0]);
    ASSERT_NE(progress, FileBody::Progress::Failed);
    received += Drain();
    if (progress == FileBody::Progress::Done) break;
    ++fullSocket;
    pollfd writable{sockets[0], POLLOUT, 0};
    ASSERT_EQ(::poll(&writable, 1, 10'000), 1);
  }
  received += Drain();
  EXPECT_GT(fullSocket, 0);  // the socket was full at least once and the body went on
  EXPECT_EQ(received, content.substr(1010, 150'000 - 10));
  EXPECT_FALSE(body.HasMore());
  EXPECT_EQ(body.Sent(), 150'000u);
}

TEST_F(FileBodyTest, AFileThatShrankFailsAfterWhatItStillHad) {
  FileBody body;
  body.Take(OpenFile());
  body.Expect(0, content.size(), 0);
  ASSERT_EQ(::truncate(path.c_str(), 1500), 0);
  EXPECT_EQ(body.Send(sockets[0]), FileBody::Progress::Failed);
  EXPECT_EQ(body.Sent(), 1500u);
  EXPECT_EQ(Drain(), content.substr(0, 1500));
}

TEST_F(FileBodyTest, ReadIsWholeOrFails) {
  FileBody body;
  body.Take(OpenFile());
  std::string block(100, '\0');
  ASSERT_TRUE(body.Read(block.data(), block.size(), 5000));
  EXPECT_EQ(block, content.substr(5000, 100));
  EXPECT_FALSE(body.Read(block.data(), block.size(), content.size() - 50));
  EXPECT_FALSE(body.Read(block.data(), 1, content.size()));

  body.Close();
  EXPECT_FALSE(body.IsOpen());
  EXPECT_FALSE(body.Read(block.data(), 1, 0));
}

}  // namespace
}  // namespace velmora::server
