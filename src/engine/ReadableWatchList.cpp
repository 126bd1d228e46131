#include "engine/ReadableWatchList.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <exception>
#include <utility>

#include "engine/Log.h"
#include "engine/MainThread.h"

namespace velmora::engine {

FrameHookHandle ReadableWatchList::Add(int fd, std::function<void()> onReadable, std::string name) {
  CheckMainThread();
  auto hook = std::make_shared<detail::FrameHook>();
  hook->name = std::move(name);
  hook->fd = fd;
  if (onReadable && fd >= 0) hook->call = [call = std::move(onReadable)](double) { call(); };
  hook->removed = !hook->call;
  hooks_.push_back(hook);
  return FrameHookHandle(hook);
}

void ReadableWatchList::PollOnce() {
  CheckMainThread();
  const bool anyRemoved =
      std::any_of(hooks_.begin(), hooks_.end(), [](const auto& hook) { return hook->removed; });
  if (anyRemoved) std::erase_if(hooks_, [](const auto& hook) { return hook->removed; });
  if (hooks_.empty()) return;
  // The descriptors are kept from one poll to the next while the hooks stay.
  if (anyRemoved || fds_.size() != hooks_.size()) {
    fds_.clear();
    for (const auto& hook : hooks_) fds_.push_back(pollfd{hook->fd, POLLIN, 0});
  }
  int ready = -1;
  do {
    ready = ::poll(fds_.data(), fds_.size(), 0);
  } while (ready < 0 && errno == EINTR);
  if (ready == 0) return;  // nothing readable: the common case, with nothing copied
  // Hooks added by an action wait for the next poll; the walk is over copies,
  // as an action may poll again meanwhile (a nested frame).
  const std::vector<std::shared_ptr<detail::FrameHook>> polled = hooks_;
  const std::vector<pollfd> fds = fds_;
  // A poll that fails vouches for nothing: every action runs and looks itself.
  for (size_t i = 0; i < polled.size(); ++i) {
    const std::shared_ptr<detail::FrameHook>& hook = polled[i];
    if (hook->removed || (ready >= 0 && fds[i].revents == 0)) continue;
    hook->running = true;
    try {
      hook->call(0.0);
    } catch (...) {
      const std::string label = hook->name.empty() ? std::string("A readable watch")
                                                   : "The readable watch \"" + hook->name + "\"";
      Log::Error(label + " failed: " + Log::Describe(std::current_exception()));
    }
    hook->running = false;
    if (hook->removed) {
      auto call = std::move(hook->call);
      hook->call = nullptr;
    }
  }
}

}  // namespace velmora::engine
