#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "text/Sha256.h"

namespace velmora::net {

// The SHA-256 of a stream, hashed on a thread of its own behind the one that
// feeds it: a download's thread then only receives and writes, as a plain
// copy into a file does, instead of also hashing every byte in between. Fed
// data is copied into blocks; the feeder waits only when kMaxPendingBlocks
// blocks are still to be hashed. A stream shorter than one block is hashed
// on the feeder's thread, no thread started. One feeding thread.
class BackgroundSha256 {
 public:
  static constexpr std::size_t kBlockBytes = 256 * 1024;
  static constexpr std::size_t kMaxPendingBlocks = 8;

  BackgroundSha256() = default;
  ~BackgroundSha256();
  BackgroundSha256(const BackgroundSha256&) = delete;
  BackgroundSha256& operator=(const BackgroundSha256&) = delete;

  void Update(std::string_view data);
  // The digest of everything fed so far, in lowercase hex. The stream may go on.
  std::string HexDigest();
  // The hash with everything fed so far in it, for the feeder to feed directly.
  text::Sha256& Settled();

 private:
  void Hand(std::string block);
  void Run();

  text::Sha256 hash_;    // the worker's while blocks are pending, else the feeder's
  std::string filling_;  // the feeder's
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::string> pending_;
  std::vector<std::string> spare_;  // hashed blocks, their memory kept for reuse
  bool busy_ = false;
  bool stopping_ = false;
  std::thread worker_;
};

}  // namespace velmora::net
