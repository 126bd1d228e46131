#pragma once

#include <array>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/Log.h"
#include "engine/MainThread.h"

namespace velmora::webview {

// A list of handlers called in the order they subscribed. A handler that throws
// is logged and the others still run, so one faulty subscriber cannot silence
// the page's events. Handlers may subscribe or unsubscribe while it is emitting;
// those changes apply from the next emission. Checks it runs on the main thread.
template <class... Args>
class Signal {
 public:
  using Handler = std::function<void(Args...)>;
  using Id = std::uint64_t;

  explicit Signal(std::string name = "event") : name_(std::move(name)) {}

  Id Subscribe(Handler handler) {
    engine::CheckMainThread();
    Id id = nextId_++;
    handlers_.emplace_back(id, std::make_shared<const Handler>(std::move(handler)));
    return id;
  }
  void Unsubscribe(Id id) {
    engine::CheckMainThread();
    std::erase_if(handlers_, [id](const auto& entry) { return entry.first == id; });
  }
  void Clear() { handlers_.clear(); }
  size_t HandlerCount() const { return handlers_.size(); }

  void Emit(Args... args) const {
    engine::CheckMainThread();
    // A snapshot, as handlers may change the list while we walk it; a few
    // are held on the stack, as a page's messages come by the thousand.
    constexpr size_t kOnStack = 4;
    if (handlers_.size() <= kOnStack) {
      std::array<Slot, kOnStack> snapshot;
      const size_t count = handlers_.size();
      for (size_t i = 0; i < count; ++i) snapshot[i] = handlers_[i].second;
      for (size_t i = 0; i < count; ++i) Call(*snapshot[i], args...);
      return;
    }
    std::vector<Slot> snapshot;
    snapshot.reserve(handlers_.size());
    for (const auto& entry : handlers_) snapshot.push_back(entry.second);
    for (const Slot& handler : snapshot) Call(*handler, args...);
  }

 private:
  using Slot = std::shared_ptr<const Handler>;

  void Call(const Handler& handler, Args&... args) const {
    try {
      handler(args...);
    } catch (const std::exception& error) {
      engine::Log::Error("web view " + name_ + " handler failed: " + error.what());
    } catch (...) {
      engine::Log::Error("web view " + name_ + " handler failed");
    }
  }

  std::string name_;
  std::vector<std::pair<Id, Slot>> handlers_;  // in the order they subscribed
  Id nextId_ = 1;
};

}  // namespace velmora::webview
