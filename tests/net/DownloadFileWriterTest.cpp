/*
 * Checks a writer that takes bytes from the calling thread and writes them to a descriptor on a
 * thread of its own. The tests hand it a regular file, /dev/full or the write end of a pipe, then
 * compare what came out with what was appended. The pipe lets a test hold the writer back and
 * choose when and how fast reading goes on. Its stream ends when the writer closes the write end,
 * so the writer has to be finished or destroyed before Join() is called.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "net/DownloadFileWriter.h"
#include "net/NetTestHelpers.h"
#include "support/FileText.h"
#include "support/TempDir.h"

namespace velmora::net {
namespace {

using velmora::testing::ReadFileText;

using testing::IsOpenHere;
using testing::PatternBytes;
using testing::TempDir;
using testing::ThreadsNamed;

constexpr size_t kBlock = DownloadFileWriter::kBlockBytes;
constexpr size_t kLimit = DownloadFileWriter::kQueueLimitBytes;

// Ownership of the descriptor passes to the writer built from it; the tests check through
// IsOpenHere() that the writer closes it.
int OpenForWriting(const std::filesystem::path& path) {
  return ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
}

// A pipe whose read end the test drains on a thread of its own, from Start()
// until the writer closes the write end.
class PipeReader {
 public:
  PipeReader() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category());
    readFd_ = fds[0];
    writeFd_ = fds[1];
    // Far below one block, so a writer that nobody reads stalls inside its first block.
    ::fcntl(writeFd_, F_SETPIPE_SZ, 64 * 1024);
  }
  // The order matters: closing a write end that was not taken gives the thread its end of stream,
  // without which the join would block. The read end goes last because the thread reads from it
  // until then.
  ~PipeReader() {
    if (writeFd_ >= 0) ::close(writeFd_);
    if (thread_.joinable()) thread_.join();
    ::close(readFd_);
  }
  PipeReader(const PipeReader&) = delete;
  PipeReader& operator=(const PipeReader&) = delete;

  // Leaves -1 behind, so the destructor does not close a descriptor that now belongs to the
  // writer.
  int TakeWriteEnd() { return std::exchange(writeFd_, -1); }

  // `pace` > 0 yields after every read of at most `pace` bytes: a slow disk.
  void Start(size_t pace = 0) {
    thread_ = std::thread([this, pace] {
      std::vector<char> buffer(pace > 0 ? pace : 256 * 1024);
      for (;;) {
        const ssize_t n = ::read(readFd_, buffer.data(), buffer.size());
        // An interrupted read is retried. A result of 0 means the write end is closed; another
        // error also ends the thread, with what was received so far kept.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        received_.append(buffer.data(), static_cast<size_t>(n));
        if (pace > 0) std::this_thread::yield();
      }
    });
  }
  // Waits for the end of the stream and returns everything read.
  const std::string& Join() {
    // The join also makes it valid to read received_ without a lock, since the thread appends to
    // it until it returns. If Start() was not called, the result is empty.
    if (thread_.joinable()) thread_.join();
    return received_;
  }

 private:
  int readFd_ = -1;
  int writeFd_ = -1;
  std::string received_;
  std::thread thread_;
};

TEST(DownloadFileWriterTest, WritesEveryAppendInOrderWhateverTheChunkSizes) {
  struct Case {
    const char* name;
    std::vector<size_t> chunks;  // repeated until the body is used up
  };
  const Case cases[] = {
      {"single bytes then large", {1, 1, 1, 3 * kBlock}},
      {"curl-sized", {16 * 1024}},
      {"larger than a block", {kBlock + 12345}},
      {"exactly a block", {kBlock}},
      {"mixed", {7, kBlock - 7, 300 * 1024, 1, 2 * kBlock + 1}},
  };
  const std::string body = PatternBytes(3 * kBlock + 4321);
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto file = dir.Path() / c.name;
    DownloadFileWriter writer(OpenForWriting(file));
    size_t offset = 0;
    for (size_t i = 0; offset < body.size(); ++i) {
      // The last chunk is cut to what is left: with chunks of kBlock, the body goes out as three
      // whole blocks and then 4321 bytes, so it does not end on a block boundary.
      const size_t bytes = std::min(c.chunks[i % c.chunks.size()], body.size() - offset);
      writer.Append(body.data() + offset, bytes);
      offset += bytes;
    }
    EXPECT_EQ(writer.Finish(), 0);
    // A repeated Finish() returns the same result again.
    EXPECT_EQ(writer.Finish(), 0);
    writer.Append("late", 4);  // ignored: the file is closed
    EXPECT_FALSE(IsOpenHere(file));
    // Comparing inside EXPECT_TRUE keeps gtest from printing both whole strings when they differ.
    EXPECT_TRUE(ReadFileText(file) == body) << "the file differs from what was appended";
  }
}

TEST(DownloadFileWriterTest, IsFullOnlyOnceTheQueueLimitWaitsAndDeliversEverythingAfter) {
  PipeReader pipe;
  DownloadFileWriter writer(pipe.TakeWriteEnd());
  const std::string body = PatternBytes(kLimit + 3 * kBlock);
  // Nobody reads yet, so nothing handed over can be written beyond the pipe's buffer.
  writer.Append(body.data(), kLimit - kBlock);
  EXPECT_FALSE(writer.Full()) << "below the limit";
  // Now kLimit + kBlock bytes have been appended. Even if the block the thread is stalled on no
  // longer counts as waiting, kLimit bytes still do.
  writer.Append(body.data() + kLimit - kBlock, 2 * kBlock);
  EXPECT_TRUE(writer.Full()) << "at the limit with the file stalled";
  // Reading has to begin before Finish(), which waits for the remaining writes and would block on
  // the full pipe.
  pipe.Start();
  // Full() may still hold here. It is a hint to the caller: an append made regardless is accepted,
  // and its bytes have to arrive like the others.
  writer.Append(body.data() + kLimit + kBlock, body.size() - kLimit - kBlock);
  EXPECT_EQ(writer.Finish(), 0);
  EXPECT_FALSE(writer.Full());
  const std::string& received = pipe.Join();
  EXPECT_EQ(received.size(), body.size());
  EXPECT_TRUE(received == body) << "the stream differs from what was appended";
}

TEST(DownloadFileWriterTest, AFailedWriteIsReportedByErrorOrAtTheLatestByFinish) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
  struct Case {
    const char* name;
    size_t bytes;
    bool seenBeforeFinish;  // a whole block was handed over, so the thread writes before Finish
  };
  const Case cases[] = {
      {"less than a block", 100, false},
      {"several blocks", 3 * kBlock, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string body = PatternBytes(c.bytes);
    // /dev/full can be opened for writing, but writes to it fail with ENOSPC, so the error comes
    // from the write and not from the open.
    DownloadFileWriter writer(::open("/dev/full", O_WRONLY | O_CLOEXEC));
    writer.Append(body.data(), body.size());
    if (c.seenBeforeFinish) {
      // The deadline turns an error that does not show up into a failed check instead of an
      // endless loop.
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (writer.Error() == 0 && std::chrono::steady_clock::now() < until) {
        std::this_thread::yield();
      }
      EXPECT_EQ(writer.Error(), ENOSPC);
    } else {
      EXPECT_EQ(writer.Error(), 0) << "nothing was handed over yet";
    }
    EXPECT_EQ(writer.Finish(), ENOSPC);
    EXPECT_EQ(writer.Finish(), ENOSPC);
  }
}

TEST(DownloadFileWriterTest, DestroyingWithoutFinishEndsTheThreadAndClosesTheFile) {
  TempDir dir;
  const auto file = dir.Path() / "dropped.bin";
  // Counting relative to this value keeps other threads of the same name from disturbing the
  // checks.
  const size_t before = ThreadsNamed(DownloadFileWriter::kThreadName);
  {
    DownloadFileWriter writer(OpenForWriting(file));
    const std::string body = PatternBytes(5 * kBlock);
    writer.Append(body.data(), body.size());
    EXPECT_EQ(ThreadsNamed(DownloadFileWriter::kThreadName), before + 1);
    EXPECT_TRUE(IsOpenHere(file));
  }
  EXPECT_EQ(ThreadsNamed(DownloadFileWriter::kThreadName), before);
  EXPECT_FALSE(IsOpenHere(file));
}

// The owning thread appends and finishes or drops while the writer thread
// writes to a pipe that a third thread drains at its own pace.
TEST(DownloadFileWriterTest, ThreadStressAppendFinishAndDropAgainstASlowReader) {
  // The seed is fixed, so sizes and drop points repeat from run to run with the same standard
  // library, while the thread timing varies.
  std::mt19937 random(20240611);
  const std::string pattern = PatternBytes(3 * kLimit / 2, 7);
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE(round);
    PipeReader pipe;
    auto writer = std::make_unique<DownloadFileWriter>(pipe.TakeWriteEnd());
    // The draw gives a pace of 0, 16, 32 or 48 KiB; 0 reads with the large buffer and without
    // yielding.
    pipe.Start(std::uniform_int_distribution<size_t>(0, 3)(random) * 16 * 1024);
    const size_t total = std::uniform_int_distribution<size_t>(1, pattern.size())(random);
    const bool drop = round % 3 == 2;
    const size_t dropAt = drop ? std::uniform_int_distribution<size_t>(0, total)(random) : total;
    size_t offset = 0;
    while (offset < dropAt) {
      // This is the caller's half of the back pressure: it holds off while the queue is full and
      // tries again with the same offset.
      if (writer->Full()) {
        std::this_thread::yield();
        continue;
      }
      const size_t bytes =
          std::min(std::uniform_int_distribution<size_t>(1, 300 * 1024)(random), dropAt - offset);
      writer->Append(pattern.data() + offset, bytes);
      offset += bytes;
    }
    // Both branches close the write end, which Join() below depends on. A dropped writer may lose
    // bytes still queued, so what arrived need only be a prefix of what was appended.
    if (drop) {
      writer.reset();
    } else {
      ASSERT_EQ(writer->Finish(), 0);
    }
    const std::string& received = pipe.Join();
    if (drop) {
      ASSERT_LE(received.size(), offset);
      EXPECT_TRUE(received == pattern.substr(0, received.size())) << "not a prefix";
    } else {
      ASSERT_EQ(received.size(), total);
      EXPECT_TRUE(received == pattern.substr(0, total)) << "the stream differs";
    }
  }
}

}  // namespace
}  // namespace velmora::net
