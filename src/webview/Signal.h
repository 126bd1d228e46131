#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <string>
#include <utility>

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
    handlers_.emplace(id, std::move(handler));
    return id;
  }
  void Unsubscribe(Id id) {
    engine::CheckMainThread();
    handlers_.erase(id);
  }
  void Clear() { handlers_.clear(); }
  size_t HandlerCount() const { return handlers_.size(); }

  void Emit(Args... args) const {
    engine::CheckMainThread();
    auto snapshot = handlers_;  // handlers may change the list while we walk it
    for (auto& [id, handler] : snapshot) {
      try {
        handler(args...);
      } catch (const std::exception& error) {
        engine::Log::Error("web view " + name_ + " handler failed: " + error.what());
      } catch (...) {
        engine::Log::Error("web view " + name_ + " handler failed");
      }
    }
  }

 private:
  std::string name_;
  std::map<Id, Handler> handlers_;
  Id nextId_ = 1;
};

}  // namespace velmora::webview
