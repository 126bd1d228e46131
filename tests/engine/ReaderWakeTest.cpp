#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <thread>

#include "engine/FrameHookHandle.h"
#include "engine/Runtime.h"
#include "engine/WakeSignal.h"

namespace velmora::engine {
namespace {

using Clock = std::chrono::steady_clock;

// A deadline no test reaches: a wait that is not woken hangs the test.
Clock::time_point Far() { return Clock::now() + std::chrono::hours(1); }

struct SocketPair {
  SocketPair() { EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds.data()), 0); }
  ~SocketPair() {
    for (int fd : fds) ::close(fd);
  }
  void Write(char byte) const { ASSERT_EQ(::write(fds[1], &byte, 1), 1); }
  std::array<int, 2> fds{-1, -1};
};

// A thread of its own reads the descriptor and posts what it read, as the
// browser's pipe reader does; the main thread watches the same descriptor.
// Either thread may wake first; the wait ends as posted work either way.
TEST(ReaderWakeTest, WhatAReaderPostsEndsTheWaitsOfTheMainThread) {
  SocketPair pair;
  Runtime runtime;
  const FrameHookHandle watch = runtime.WakeWithReader(pair.fds[0], "test reader");
  std::atomic<int> read{0};
  int ran = 0;
  std::thread reader([&] {
    char byte = 0;
    while (::recv(pair.fds[0], &byte, 1, 0) == 1) {
      ++read;
      runtime.Post([&ran] { ++ran; });
    }
  });
  pair.Write('a');
  ASSERT_TRUE(runtime.WaitForPostedWork(Far()));
  runtime.RunPostedBetweenFrames(0.0);
  EXPECT_EQ(ran, 1);
  // In a rest as between frames, a post that the reader's own wake leads to.
  std::thread writer([&] { pair.Write('b'); });
  while (ran < 2) {
    ASSERT_NE(runtime.Rest(Clock::time_point::max()), WakeSignal::Woken::AtDeadline);
    runtime.RunPostedBetweenFrames(0.0);
  }
  writer.join();
  EXPECT_EQ(read.load(), 2);
  ::shutdown(pair.fds[0], SHUT_RDWR);
  reader.join();
}

// Readable without a post (a long message still arriving): the wait goes on
// to its deadline instead of ending for nothing, and posted work and a
// readable descriptor of WakeWhenReadable still end it.
TEST(ReaderWakeTest, AReaderThatDoesNotPostLeavesTheWaitToItsDeadlineAndToWork) {
  SocketPair reader;
  SocketPair input;
  Runtime runtime;
  const FrameHookHandle watch = runtime.WakeWithReader(reader.fds[0], "test reader");
  const FrameHookHandle wakes = runtime.WakeWhenReadable(input.fds[0], "test input");
  reader.Write('a');  // nobody reads it: it stays readable
  const auto soon = [] { return Clock::now() + std::chrono::milliseconds(20); };
  EXPECT_FALSE(runtime.WaitForPostedWork(soon()));
  EXPECT_EQ(runtime.Rest(soon()), WakeSignal::Woken::AtDeadline);

  int ran = 0;
  std::thread poster([&] { runtime.Post([&ran] { ++ran; }); });
  EXPECT_EQ(runtime.Rest(Far()), WakeSignal::Woken::Notified);
  poster.join();
  runtime.RunPostedBetweenFrames(0.0);
  EXPECT_EQ(ran, 1);

  input.Write('i');
  EXPECT_EQ(runtime.Rest(Far()), WakeSignal::Woken::Readable);
}

}  // namespace
}  // namespace velmora::engine
