#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "desktop/DeepLinkSocket.h"
#include "support/TempDir.h"

namespace velmora::device {
namespace {

using namespace std::chrono_literals;
using velmora::testing::TempDir;

constexpr int kSenders = 8;
constexpr int kLinksPerSender = 100;
// Bounds a wait that fails the test; never a pause.
constexpr auto kPatience = 120s;

// Long enough to need several reads on the socket's side.
std::string Link(int sender, int n) {
  return "velmora://pay?AddCash=S" + std::to_string(sender) + "-" + std::to_string(n) +
         "&pad=" + std::string(static_cast<std::size_t>(n * 97 % 3000), 'p');
}

// The links the socket's thread handed on, in the order it handed them.
struct Handed {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> links;

  void Add(const std::string& link) {
    std::lock_guard lock(mutex);
    links.push_back(link);
    changed.notify_all();
  }
  bool WaitFor(std::size_t count) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, kPatience, [&] { return links.size() >= count; });
  }
};

// Each sender's links among `links`, in the order they appear; a link that is
// not one of ours counts as torn.
std::map<int, std::vector<int>> BySender(const std::vector<std::string>& links, int& torn) {
  std::map<int, std::vector<int>> bySender;
  torn = 0;
  for (const std::string& link : links) {
    int sender = -1;
    int n = -1;
    const auto s = link.find("S");
    const auto dash = link.find('-', s);
    const auto amp = link.find('&', dash);
    if (s != std::string::npos && dash != std::string::npos && amp != std::string::npos) {
      sender = std::stoi(link.substr(s + 1, dash - s - 1));
      n = std::stoi(link.substr(dash + 1, amp - dash - 1));
    }
    if (sender < 0 || n < 0 || link != Link(sender, n)) {
      ++torn;
      continue;
    }
    bySender[sender].push_back(n);
  }
  return bySender;
}

// Senders deliver at once from threads of their own; the socket serves them
// one at a time, and every link reaches the handler whole, once, and in each
// sender's order.
TEST(DeepLinkSocketThreadStressTest, ThreadStressEveryLinkArrivesWholeOnceAndInOrderPerSender) {
  TempDir dir;
  Handed handed;
  DeepLinkSocket socket([&](const std::string& url) { handed.Add(url); });
  ASSERT_EQ(socket.Listen(dir.Path()), "");
  std::atomic<int> failures = 0;
  std::vector<std::thread> senders;
  for (int sender = 0; sender < kSenders; ++sender) {
    senders.emplace_back([&, sender] {
      for (int n = 0; n < kLinksPerSender; ++n) {
        std::string error;
        if (!DeepLinkSocket::Deliver(dir.Path(), Link(sender, n), error)) ++failures;
      }
    });
  }
  for (auto& thread : senders) thread.join();
  EXPECT_EQ(failures, 0);
  ASSERT_TRUE(handed.WaitFor(kSenders * kLinksPerSender));
  std::lock_guard lock(handed.mutex);
  EXPECT_EQ(handed.links.size(), static_cast<std::size_t>(kSenders * kLinksPerSender));
  int torn = 0;
  const auto bySender = BySender(handed.links, torn);
  EXPECT_EQ(torn, 0);
  std::vector<int> all(kLinksPerSender);
  for (int n = 0; n < kLinksPerSender; ++n) all[static_cast<std::size_t>(n)] = n;
  for (int sender = 0; sender < kSenders; ++sender) {
    SCOPED_TRACE(sender);
    ASSERT_TRUE(bySender.contains(sender));
    EXPECT_EQ(bySender.at(sender), all);
  }
}

// The socket is destroyed while senders keep delivering: every link a sender
// was told was taken reached the handler, none reached it that was not, each
// sender's links are in order, and once it is gone the socket file is too.
TEST(DeepLinkSocketThreadStressTest, ThreadStressDestructionWhileSendingLosesNoTakenLink) {
  TempDir dir;
  Handed handed;
  auto socket = std::make_unique<DeepLinkSocket>([&](const std::string& url) { handed.Add(url); });
  ASSERT_EQ(socket->Listen(dir.Path()), "");
  std::atomic<bool> stop = false;
  std::mutex takenMutex;
  std::vector<std::string> taken;
  std::vector<std::thread> senders;
  for (int sender = 0; sender < kSenders; ++sender) {
    senders.emplace_back([&, sender] {
      for (int n = 0; !stop; ++n) {
        std::string error;
        if (!DeepLinkSocket::Deliver(dir.Path(), Link(sender, n), error)) continue;
        std::lock_guard lock(takenMutex);
        taken.push_back(Link(sender, n));
      }
    });
  }
  // Destroyed mid-traffic, once some links are through; the senders are
  // joined whatever happens.
  EXPECT_TRUE(handed.WaitFor(kSenders * 4));
  socket.reset();
  EXPECT_FALSE(std::filesystem::exists(dir.Path() / DeepLinkSocket::kFileName));
  std::string error;
  EXPECT_FALSE(DeepLinkSocket::Deliver(dir.Path(), Link(0, 0), error));
  EXPECT_NE(error.find("no shell is running"), std::string::npos) << error;
  stop = true;
  for (auto& thread : senders) thread.join();

  std::vector<std::string> handedSorted = handed.links;
  std::vector<std::string> takenSorted = taken;
  std::sort(handedSorted.begin(), handedSorted.end());
  std::sort(takenSorted.begin(), takenSorted.end());
  EXPECT_EQ(handedSorted, takenSorted);
  int torn = 0;
  const auto bySender = BySender(handed.links, torn);
  EXPECT_EQ(torn, 0);
  for (const auto& [sender, numbers] : bySender) {
    SCOPED_TRACE(sender);
    // Strictly rising: in order, and none twice.
    EXPECT_EQ(std::adjacent_find(numbers.begin(), numbers.end(), std::greater_equal<>()),
              numbers.end());
  }
}

}  // namespace
}  // namespace velmora::device
