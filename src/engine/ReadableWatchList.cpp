#include "engine/ReadableWatchList.h"

#include <poll.h>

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
  std::erase_if(hooks_, [](const auto& hook) { return hook->removed; });
  if (hooks_.empty()) return;
  // Hooks added by an action wait for the next poll. The storage is kept for
  // the next poll unless an action polls again meanwhile (a nested frame).
  std::vector<std::shared_ptr<detail::FrameHook>> polled = std::exchange(spareHooks_, {});
  std::vector<pollfd> fds = std::exchange(spareFds_, {});
  polled.assign(hooks_.begin(), hooks_.end());
  fds.clear();
  for (const auto& hook : polled) fds.push_back(pollfd{hook->fd, POLLIN, 0});
  int ready = -1;
  do {
    ready = ::poll(fds.data(), fds.size(), 0);
  } while (ready < 0 && errno == EINTR);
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
  polled.clear();
  spareHooks_ = std::move(polled);
  spareFds_ = std::move(fds);
}

}  // namespace velmora::engine
