/*
 * Collects events in a vector under one mutex and hands it over by swapping; a flag holds back
 * further posts until Take clears it.
 */
#include "net/EventQueue.h"

namespace velmora::net {

void EventQueue::Connect(PostToMain post, std::function<void()> delivery) {
  post_ = std::move(post);
  delivery_ = std::move(delivery);
}

void EventQueue::Push(TransferEvent event) {
  std::lock_guard lock(mutex_);
  events_.push_back(std::move(event));
  if (deliveryPosted_ || stopped_) return;
  deliveryPosted_ = true;
  try {
    // Called with the mutex held, so post_ must queue the delivery and not run it here: Take locks
    // the same mutex.
    post_(delivery_);
  } catch (...) {
    deliveryPosted_ = false;  // the next event tries again
  }
}

void EventQueue::Take(std::vector<TransferEvent>& batch) {
  std::lock_guard lock(mutex_);
  batch.swap(events_);
  deliveryPosted_ = false;
}

void EventQueue::GiveBack(std::vector<TransferEvent>& batch) {
  batch.clear();
  std::lock_guard lock(mutex_);
  // Events pushed since Take stay; otherwise the cleared buffer brings its capacity back.
  if (events_.empty()) events_.swap(batch);
}

void EventQueue::Stop() {
  std::lock_guard lock(mutex_);
  stopped_ = true;
}

void EventQueue::Clear() {
  std::lock_guard lock(mutex_);
  events_.clear();
}

}  // namespace velmora::net
