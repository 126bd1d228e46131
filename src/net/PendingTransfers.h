#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "net/TransferCallbacks.h"
#include "net/TransferEvent.h"
#include "net/WebRequest.h"

namespace velmora::net {

// The main thread's side of the transfers started and not yet completed or
// aborted: their callbacks, and the delivery of their events. Events are
// delivered in order; those of a transfer aborted meanwhile are dropped; a
// completion fills in the web request just before its callback runs. A
// callback that throws is logged and delivery goes on; a callback may start
// and abort transfers and close the client, which ends the delivery at once.
//
// Threads: the main thread only (checked).
class PendingTransfers {
 public:
  using Id = std::uint64_t;

  // `logError` reports callbacks that threw; standard error when empty.
  explicit PendingTransfers(std::function<void(const std::string&)> logError);

  // Keeps `callbacks` under a new id, counting from 1.
  Id Add(std::shared_ptr<TransferCallbacks> callbacks);
  // Forgets the transfer, its request marked aborted; false for unknown ids.
  bool Abort(Id id);
  // The id of the transfer of `request`, if it is pending.
  std::optional<Id> Find(const WebRequest& request) const;
  std::size_t Count() const { return pending_.size(); }

  // Delivers `batch` in order; false when the client closed meanwhile.
  bool Deliver(std::vector<TransferEvent>& batch);
  // Marks every unfinished request aborted and forgets every callback; no
  // event is delivered after it.
  void Close();

 private:
  static void MarkAborted(WebRequest& request);
  void DeliverCompletion(TransferCallbacks& callbacks, TransferEvent& event);
  void LogError(const std::string& text) const;
  template <class Call>
  void Guarded(const char* what, Call call);

  std::function<void(const std::string&)> logError_;
  Id nextId_ = 1;
  std::map<Id, std::shared_ptr<TransferCallbacks>> pending_;
  bool closed_ = false;
};

}  // namespace velmora::net
