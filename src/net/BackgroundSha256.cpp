/*
 * Hashes a stream block by block on a worker while the feeding thread fills the next block. Update
 * passes full blocks through Hand to the queue, Run hashes them and recycles their buffers, and
 * Settled waits for the worker before adding the partial rest. One mutex and condition variable
 * serve both directions.
 */
#include "net/BackgroundSha256.h"

#include <algorithm>
#include <utility>

namespace velmora::net {

BackgroundSha256::~BackgroundSha256() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  // Run returns only once the queue is empty, so this waits for blocks still pending.
  if (worker_.joinable()) worker_.join();
}

void BackgroundSha256::Update(std::string_view data) {
  while (!data.empty()) {
    if (filling_.capacity() < kBlockBytes) filling_.reserve(kBlockBytes);
    const std::size_t take = std::min(kBlockBytes - filling_.size(), data.size());
    filling_.append(data.substr(0, take));
    data.remove_prefix(take);
    // 300 KiB fed at once hands over one block and leaves 44 KiB here.
    if (filling_.size() < kBlockBytes) return;
    std::string next;
    {
      std::lock_guard lock(mutex_);
      if (!spare_.empty()) {
        next = std::move(spare_.back());
        spare_.pop_back();
      }
    }
    Hand(std::exchange(filling_, std::move(next)));
  }
}

void BackgroundSha256::Hand(std::string block) {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return pending_.size() < kMaxPendingBlocks; });
  pending_.push_back(std::move(block));
  if (!worker_.joinable()) worker_ = std::thread([this] { Run(); });
  lock.unlock();
  changed_.notify_all();
}

void BackgroundSha256::Run() {
  std::unique_lock lock(mutex_);
  while (true) {
    changed_.wait(lock, [this] { return stopping_ || !pending_.empty(); });
    if (pending_.empty()) return;  // stopping, nothing left
    std::string block = std::move(pending_.front());
    pending_.pop_front();
    // Tells Settled that a block is still being hashed although the queue may be empty.
    busy_ = true;
    lock.unlock();
    hash_.Update(block);
    block.clear();
    lock.lock();
    busy_ = false;
    spare_.push_back(std::move(block));
    changed_.notify_all();
  }
}

text::Sha256& BackgroundSha256::Settled() {
  {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return pending_.empty() && !busy_; });
  }
  // The worker is idle and the lock ordered its writes before ours.
  hash_.Update(filling_);
  // Already hashed, so a later digest must not count it again.
  filling_.clear();
  return hash_;
}

std::string BackgroundSha256::HexDigest() { return Settled().HexDigest(); }

}  // namespace velmora::net
