/*
 * Keeps the callbacks of pending transfers in a map by id and hands them their events on the main
 * thread. Add files the callbacks and Deliver looks up each event's id; a completion or Abort
 * removes the entry, so later events of that id find nothing and are skipped. Callbacks run inside
 * Guarded, which turns what they throw into a log line. Since a callback may change the map,
 * Deliver looks each id up afresh and keeps no iterator across a call.
 */
#include "net/PendingTransfers.h"

#include <exception>
#include <iostream>

#include "engine/MainThread.h"

namespace velmora::net {

PendingTransfers::PendingTransfers(std::function<void(const std::string&)> logError)
    : logError_(std::move(logError)) {}

// Guarded calls this from its handlers: an exception leaving here would end Deliver with the rest
// of the batch undelivered.
void PendingTransfers::LogError(const std::string& text) const {
  try {
    if (logError_) {
      logError_(text);
    } else {
      std::cerr << text << std::endl;
    }
  } catch (...) {
    // A log that fails has nowhere to report to.
  }
}

template <class Call>
void PendingTransfers::Guarded(const char* what, Call call) {
  try {
    call();
  } catch (const std::exception& e) {
    LogError(std::string(what) + " failed: " + e.what());
  } catch (...) {
    LogError(std::string(what) + " failed with an exception of unknown type");
  }
}

// `callbacks` must not be null: Find, Abort and Deliver dereference it unchecked.
PendingTransfers::Id PendingTransfers::Add(std::shared_ptr<TransferCallbacks> callbacks) {
  engine::CheckMainThread();
  const Id id = nextId_++;
  pending_.emplace(id, std::move(callbacks));
  return id;
}

bool PendingTransfers::Abort(Id id) {
  engine::CheckMainThread();
  auto found = pending_.find(id);
  if (found == pending_.end()) return false;
  // Moved out first, so that what the callbacks captured is released only after the entry is gone;
  // none of them is called.
  std::shared_ptr<TransferCallbacks> callbacks = std::move(found->second);
  pending_.erase(found);
  if (callbacks->request) MarkAborted(*callbacks->request);
  return true;
}

std::optional<PendingTransfers::Id> PendingTransfers::Find(const WebRequest& request) const {
  engine::CheckMainThread();
  for (const auto& [id, callbacks] : pending_) {
    if (callbacks->request.get() == &request) return id;
  }
  return std::nullopt;
}

void PendingTransfers::Close() {
  engine::CheckMainThread();
  for (auto& [id, callbacks] : pending_) {
    if (callbacks->request) MarkAborted(*callbacks->request);
  }
  pending_.clear();
  closed_ = true;
}

void PendingTransfers::MarkAborted(WebRequest& request) {
  // A request already done keeps its result and error.
  if (request.IsDone()) return;
  request.result_ = RequestResult::Aborted;
  request.error_ = "Request aborted";
}

bool PendingTransfers::Deliver(std::vector<TransferEvent>& batch) {
  engine::CheckMainThread();
  for (TransferEvent& event : batch) {
    if (closed_) return false;
    auto found = pending_.find(event.id);
    if (found == pending_.end()) continue;  // aborted meanwhile
    // Held while its callback runs: the callback may abort it or destroy the client.
    std::shared_ptr<TransferCallbacks> callbacks = found->second;
    if (event.kind == TransferEvent::Progress) {
      if (callbacks->onProgress) {
        Guarded("A download's progress callback", [&] { callbacks->onProgress(event.progress); });
      }
      continue;
    }
    // Erased before the callback runs: a callback that aborts its own transfer gets false, and the
    // delivered result stays.
    pending_.erase(found);
    DeliverCompletion(*callbacks, event);
  }
  return true;
}

void PendingTransfers::DeliverCompletion(TransferCallbacks& callbacks, TransferEvent& event) {
  // The request is filled in even when no callback is set.
  if (callbacks.request) {
    WebRequest& request = *callbacks.request;
    request.result_ = event.requestResult;
    request.status_ = event.status;
    request.body_ = std::move(event.body);
    request.error_ = std::move(event.error);
    if (callbacks.onRequestDone) {
      Guarded("A web request's completion callback", [&] { callbacks.onRequestDone(request); });
    }
  } else if (callbacks.onDownloadDone) {
    Guarded("A download's completion callback", [&] { callbacks.onDownloadDone(event.download); });
  }
}

}  // namespace velmora::net
