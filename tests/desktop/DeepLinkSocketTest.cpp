#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <mutex>
#include <string>
#include <vector>

#include "desktop/DeepLinkSocket.h"
#include "support/TempDir.h"

namespace velmora::device {
namespace {

using velmora::testing::TempDir;

// Bounds a wait that fails the test; never a pause.
constexpr int kPatienceMs = 30000;

// A client of the control socket that speaks raw bytes.
class RawClient {
 public:
  explicit RawClient(const std::filesystem::path& directory) {
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = (directory / DeepLinkSocket::kFileName).string();
    path.copy(address.sun_path, sizeof(address.sun_path) - 1);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  ~RawClient() { ::close(fd_); }
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;

  bool Connected() const { return connected_; }
  void Send(const std::string& bytes) {
    ASSERT_EQ(::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(bytes.size()));
  }
  // Whether the socket has answered (or closed) within `timeoutMs`.
  bool HasAnswer(int timeoutMs) {
    pollfd p{fd_, POLLIN, 0};
    return ::poll(&p, 1, timeoutMs) == 1;
  }
  // Everything the socket sent until it closed the connection.
  std::string Answer() {
    std::string answer;
    char buffer[256];
    while (HasAnswer(kPatienceMs)) {
      const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      answer.append(buffer, static_cast<size_t>(n));
    }
    return answer;
  }

 private:
  int fd_ = -1;
  bool connected_ = false;
};

class DeepLinkSocketTest : public ::testing::Test {
 protected:
  TempDir dir;
  std::mutex mutex;
  std::vector<std::string> handed;
  DeepLinkSocket socket{[this](const std::string& url) {
    std::lock_guard lock(mutex);
    handed.push_back(url);
  }};

  void SetUp() override { ASSERT_EQ(socket.Listen(dir.Path()), ""); }
  std::vector<std::string> Handed() {
    std::lock_guard lock(mutex);
    return handed;
  }
};

TEST_F(DeepLinkSocketTest, OnlyAbsoluteUrlsAreTaken) {
  struct Case {
    std::string line;
    std::string answer;
  };
  const Case kCases[] = {
      {"garbage", "refused\n"},
      {"velmora:", "refused\n"},
      {"1velmora://pay", "refused\n"},
      {"/tmp/evil", "refused\n"},
      {"--help", "refused\n"},
      {"", "refused\n"},
      {"velmora://pay?AddCash=1", "ok\n"},
      {"https://example.com/x", "ok\n"},
  };
  std::vector<std::string> taken;
  for (const Case& c : kCases) {
    RawClient client(dir.Path());
    ASSERT_TRUE(client.Connected()) << c.line;
    client.Send(c.line + "\n");
    EXPECT_EQ(client.Answer(), c.answer) << c.line;
    if (c.answer == "ok\n") taken.push_back(c.line);
  }
  EXPECT_EQ(Handed(), taken);

  // The client says why before it sends anything.
  std::string error;
  EXPECT_FALSE(DeepLinkSocket::Deliver(dir.Path(), "garbage", error));
  EXPECT_EQ(error, "not an absolute URL: garbage");
  EXPECT_EQ(Handed(), taken);
}

TEST_F(DeepLinkSocketTest, ClientsThatSendNothingOrHalfALineDelayNoOtherLink) {
  // Together they would outlast a deliverer's patience if served in turn.
  std::vector<std::unique_ptr<RawClient>> stalled;
  for (int i = 0; i < 6; ++i) {
    stalled.push_back(std::make_unique<RawClient>(dir.Path()));
    ASSERT_TRUE(stalled.back()->Connected());
  }
  stalled[0]->Send("velmora://pay?AddCash=half");
  std::string error;
  ASSERT_TRUE(DeepLinkSocket::Deliver(dir.Path(), "velmora://pay?AddCash=1", error)) << error;
  ASSERT_TRUE(DeepLinkSocket::Deliver(dir.Path(), "velmora://pay?AddCash=2", error)) << error;
  EXPECT_EQ(Handed(),
            (std::vector<std::string>{"velmora://pay?AddCash=1", "velmora://pay?AddCash=2"}));
  // The links went through while the stalled clients were still waiting;
  // each is then refused on its own time-out.
  EXPECT_FALSE(stalled[0]->HasAnswer(0));
  for (auto& client : stalled) EXPECT_EQ(client->Answer(), "refused\n");
  EXPECT_EQ(Handed().size(), 2u);
}

}  // namespace
}  // namespace velmora::device
