#pragma once

#include <functional>
#include <mutex>
#include <vector>

#include "net/TransferEvent.h"

namespace velmora::net {

// The events of the network thread on their way to the main thread, in the
// order they occurred. The first event after a delivery posts one delivery
// to the main thread, which takes every event queued by then: a fast download
// costs the main thread one task per frame, not one per event. A post that
// throws is tried again with the next event.
//
// Threads: Connect before the network thread starts; Push on the network
// thread; Take and GiveBack on the main thread; Stop and Clear from the
// client's destructor (Clear once the network thread has ended).
class EventQueue {
 public:
  using PostToMain = std::function<void(std::function<void()>)>;

  // `post` queues work for the main thread; `delivery` is the work it is given.
  void Connect(PostToMain post, std::function<void()> delivery);
  void Push(TransferEvent event);
  // Every event queued so far, in order, swapped into `batch` (which must be
  // empty); the next Push posts a delivery again.
  void Take(std::vector<TransferEvent>& batch);
  // Hands an emptied buffer back, so a long download does not allocate per frame.
  void GiveBack(std::vector<TransferEvent>& batch);
  // Posts no delivery after it.
  void Stop();
  void Clear();

 private:
  PostToMain post_;
  std::function<void()> delivery_;
  std::mutex mutex_;  // guards everything below
  std::vector<TransferEvent> events_;
  bool deliveryPosted_ = false;
  bool stopped_ = false;
};

}  // namespace velmora::net
